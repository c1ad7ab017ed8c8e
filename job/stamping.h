// The caption and the watermark stamped on a raster page held by the job's
// page view: each is drawn into an image layer over the page and merged
// with it, so the page comes out 24-bit RGB.
#pragma once

#include <cstdint>

#include "job/jobpage.h"

namespace ie {
class TDirozIzView;
}

namespace folio::job {

class TBatchJob;

// The caption of the "Text Captioning" settings on the page of workpic, for
// the page and its row's document. Nothing when the place is "None". A textcolor of
// "#FFFFFF" is written back as "#FFFFFE" (pure white becomes the layer's
// transparent colour); a colour text that is no "#RRGGBB" draws black and
// logs one line.
void stamptextcaption(TBatchJob& job, ie::TDirozIzView& workpic, const TJobPage& page);

// The picture of watermarkfile at its place on the page of workpic, one
// picture pixel per page pixel; a picture reaching past an edge enlarges the
// page. Nothing for the place "None" or no file named; a file that does not
// exist or does not load as a picture of at least 2 x 2 is told once per run
// (the run fails) and the page goes without it.
void stampwatermark(TBatchJob& job, ie::TDirozIzView& workpic);

}  // namespace folio::job
