// Seal appearances drawn without the library's general transparency path.
//
// A seal widget's appearance is an image painted through a soft mask in a
// non-isolated group with the Darken blend mode.  The library draws each of
// them on its own: it decodes both images, resamples them to the device
// resolution and blends a group over the page behind it, and, because the
// widgets blend, it draws the page's own content into a group of the whole
// page first.  A page with twenty seals costs several times the page.
//
// Here the widgets of a page are run once into a capture when the page is
// recorded.  When every widget draws that shape and nothing else (rectangle
// clips around one Darken group of one image through one soft mask), the
// page keeps them as stamps instead of recording them: the image and the
// mask, their matrix and the clip in user space.  Drawing a stamp asks the
// library for the two images at the device resolution once per image
// content, transform and sub-pixel position (seals repeat the same image,
// so twenty seals resample once), and blends them over the page here:
// per channel min(page, image) mixed with the page by the mask.  Any other
// widget, or a stamp whose clip is not a rectangle, leaves the page to the
// library as before; so does a stamp the library would resample in a way
// that depends on where it lies (cut by its clip, shrunk, or enlarged more
// than twice): that one the library draws, through the same group as the
// widget.  Blended here, a pixel differs from the library's by at most a
// few levels where the mask is partial (rounding), not at all elsewhere.
#pragma once

#include <utility>
#include <vector>

#include "engines/pdf/MuPdf.h"

// One seal appearance kept for drawing: both images referenced (dropped by
// DropStamps), in page user space.
struct SealStamp {
    fz_image* mask = nullptr;   // DeviceGray, one component: the soft mask
    fz_image* colour = nullptr; // the seal image
    fz_matrix image;            // the unit square onto the page (both images)
    fz_rect clip;               // the rectangle the widget clips to
    fz_color_params params;
};

// Runs the page's widgets (with the usage name, "View" or "Print") into a
// capture under `ctm`.  True when every widget drew stamps or nothing: then
// `out` holds the stamps in drawing order.  False when the library must
// draw the widgets itself (`out` empty), also when running them failed.
bool CaptureSealStamps(fz_context* ctx, pdf_page* page, fz_matrix ctm, const char* usage,
                       std::vector<SealStamp>& out);
void DropStamps(fz_context* ctx, std::vector<SealStamp>& stamps);

// Whether the page's own content (without its widgets) needs the
// transparency group of a whole page: it asks for one, or its resources
// or its other annotations hold anything that may blend.  Conservative:
// true when unsure.
bool PageContentNeedsGroup(fz_context* ctx, pdf_page* page);

// The seal images at device resolution, by image content, transform and
// sub-pixel position, most recently used last, bounded in count and bytes.
// Not thread-safe: its owner guards it (PdfDocument: its lock).
class StampPixels {
public:
    StampPixels() = default;
    StampPixels(const StampPixels&) = delete;
    StampPixels& operator=(const StampPixels&) = delete;
    ~StampPixels(); // Clear first: it needs the context

    // Blends the stamp into `dest` (32-bit blue-green-red-alpha, opaque)
    // through `transform` (user space onto dest's pixels); a stamp too
    // large to resample whole is drawn by the library.  Throws what the
    // library throws.
    void Draw(fz_context* ctx, fz_pixmap* dest, const SealStamp& stamp, fz_matrix transform);
    void Clear(fz_context* ctx);
    size_t Count() const { return entries_.size(); }
    // How many times images were resampled since construction (for tests).
    unsigned long long Resampled() const { return resampled_; }

private:
    struct Entry {
        fz_image* mask;
        fz_image* colour;
        fz_matrix local; // the device matrix less a whole-pixel offset
        fz_color_params params;
        fz_pixmap* maskPixels;   // grey with alpha
        fz_pixmap* colourPixels; // blue-green-red with alpha
        size_t bytes;
        // Per row of the mask pixmap, the columns [first, last) outside which
        // the mask leaves the page as it is.
        std::vector<std::pair<int, int>> rows;
    };
    const Entry& Find(fz_context* ctx, const SealStamp& stamp, fz_matrix local);
    static void DropEntry(fz_context* ctx, Entry& e);

    std::vector<Entry> entries_;
    size_t bytes_ = 0;
    unsigned long long resampled_ = 0;
};
