/*
 * Carries out an orientation value as flips and quarter turns: the step helper calls the lambda
 * with each operation it picks, and every call edits the same bitmap, so order matters.
 */
#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/proc/ieflip.h"
#include "image/proc/ierotate.h"

namespace ie {

void IEApplyOrientation(TIEBitmap& Bitmap, int Orientation) {
    IEApplyOrientationSteps(Orientation, [&Bitmap](TIEOrientationOp op) {
        switch (op) {
            case ieoFlipHorizontal: IEFlipBitmap(Bitmap, fdHorizontal); break;
            case ieoFlipVertical: IEFlipBitmap(Bitmap, fdVertical); break;
            case ieoRotate90: IERotateQuarterTurns(Bitmap, 1); break;
            case ieoRotateMinus90: IERotateQuarterTurns(Bitmap, -1); break;
        }
    });
}

}  // namespace ie
