// FreeType handles owned by RAII wrappers; shared by the metrics reader
// and the rasteriser of the text core.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

namespace ie::text {

struct TFTLibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct TFTFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using TFTLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, TFTLibraryDeleter>;
using TFTFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, TFTFaceDeleter>;

// A new FreeType library instance (one per thread of use: FreeType
// libraries are not shared between threads without a lock).
TFTLibrary NewFTLibrary();

// Opens one face of a font file; throws ETextError naming the file.
TFTFace OpenFTFace(FT_Library lib, const std::string& file, int index);

}  // namespace ie::text
