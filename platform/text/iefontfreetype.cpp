/*
 * Starts FreeType and opens faces, turning error codes into ETextError and raw handles into owning
 * pointers. A face must be released before the library it came from.
 */
#include "platform/text/iefontfreetype.h"

#include "platform/text/iefont.h"

namespace ie::text {

TFTLibrary NewFTLibrary() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) throw ETextError("font engine could not start");
  return TFTLibrary(lib);
}

TFTFace OpenFTFace(FT_Library lib, const std::string& file, int index) {
  FT_Face face = nullptr;
  if (index < 0 || FT_New_Face(lib, file.c_str(), index, &face) != 0)
    throw ETextError("font file " + file + " face " + std::to_string(index) + ": not a readable font");
  return TFTFace(face);
}

}  // namespace ie::text
