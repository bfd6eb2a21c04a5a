#include "engines/pdf/PdfSealStamps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bounds of the resampled seal images kept: entries and bytes together.
constexpr size_t kMaxStampEntries = 32;
constexpr size_t kMaxStampBytes = 32u << 20;
// A stamp larger than this many pixels on the device (a seal printed at a
// very high resolution) is drawn by the library, which draws only the
// visible part.
constexpr double kMaxResampledPixels = 4.0 * 1024 * 1024;

// --- the capture ----------------------------------------------------------------

enum class EventKind { ClipRect, ClipOther, Pop, GroupBegin, GroupEnd, ClipImageMask, FillImage };

struct Event {
    EventKind kind;
    fz_rect rect;          // ClipRect: user space
    fz_image* image;       // ClipImageMask, FillImage: referenced
    fz_matrix ctm;         // ClipImageMask, FillImage
    fz_color_params params; // FillImage
};

struct CaptureState {
    std::vector<Event> events;
    bool refused = false; // something was drawn that is not a stamp
};

struct CaptureDevice {
    fz_device super;
    CaptureState* state;
};

CaptureState& StateOf(fz_device* dev)
{
    return *reinterpret_cast<CaptureDevice*>(dev)->state;
}

void Refuse(fz_device* dev)
{
    StateOf(dev).refused = true;
}

// The corners of a path, when it is one closed polygon of straight lines.
struct PathCorners {
    std::vector<fz_point> points;
    bool plain = true;
    int moves = 0;
};

void CornerMove(fz_context*, void* arg, float x, float y)
{
    auto* c = static_cast<PathCorners*>(arg);
    if (++c->moves > 1)
        c->plain = false;
    c->points.push_back(fz_make_point(x, y));
}
void CornerLine(fz_context*, void* arg, float x, float y)
{
    static_cast<PathCorners*>(arg)->points.push_back(fz_make_point(x, y));
}
void CornerCurve(fz_context*, void* arg, float, float, float, float, float, float)
{
    static_cast<PathCorners*>(arg)->plain = false;
}
void CornerClose(fz_context*, void*) {}
void CornerQuad(fz_context*, void* arg, float, float, float, float)
{
    static_cast<PathCorners*>(arg)->plain = false;
}
void CornerRect(fz_context*, void* arg, float x0, float y0, float x1, float y1)
{
    auto* c = static_cast<PathCorners*>(arg);
    if (++c->moves > 1)
        c->plain = false;
    c->points.push_back(fz_make_point(x0, y0));
    c->points.push_back(fz_make_point(x1, y0));
    c->points.push_back(fz_make_point(x1, y1));
    c->points.push_back(fz_make_point(x0, y1));
}

// The path through `ctm` as an axis-aligned rectangle, when it is one.
bool PathAsRectangle(fz_context* ctx, const fz_path* path, fz_matrix ctm, fz_rect* out)
{
    static const fz_path_walker walker = {CornerMove, CornerLine, CornerCurve, CornerClose,
                                          CornerQuad, CornerQuad, CornerQuad, CornerRect};
    PathCorners corners;
    fz_walk_path(ctx, path, &walker, &corners);
    std::vector<fz_point>& p = corners.points;
    if (p.size() == 5 && p[4].x == p[0].x && p[4].y == p[0].y)
        p.pop_back();
    if (!corners.plain || p.size() != 4)
        return false;
    for (fz_point& q : p)
        q = fz_transform_point(q, ctm);
    // Each side runs along one axis.
    for (int i = 0; i < 4; ++i) {
        const fz_point& a = p[static_cast<size_t>(i)];
        const fz_point& b = p[static_cast<size_t>((i + 1) % 4)];
        if (a.x != b.x && a.y != b.y)
            return false;
    }
    fz_rect r = fz_make_rect(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const fz_point& q : p)
        r = fz_include_point_in_rect(r, q);
    // Four corners along the axes are a rectangle only when they are its
    // four corners (not a degenerate zigzag).
    int onCorners = 0;
    for (const fz_point& q : p)
        onCorners += (q.x == r.x0 || q.x == r.x1) && (q.y == r.y0 || q.y == r.y1);
    if (onCorners != 4)
        return false;
    *out = r;
    return true;
}

void CaptureClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect)
{
    Event e = {};
    e.kind = PathAsRectangle(ctx, path, ctm, &e.rect) ? EventKind::ClipRect : EventKind::ClipOther;
    StateOf(dev).events.push_back(e);
}
void CaptureClipOther(fz_context*, fz_device* dev)
{
    Event e = {};
    e.kind = EventKind::ClipOther;
    StateOf(dev).events.push_back(e);
}
void CaptureClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix,
                           fz_rect)
{
    CaptureClipOther(ctx, dev);
}
void CaptureClipText(fz_context* ctx, fz_device* dev, const fz_text*, fz_matrix, fz_rect)
{
    CaptureClipOther(ctx, dev);
}
void CaptureClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix,
                           fz_rect)
{
    CaptureClipOther(ctx, dev);
}
void CaptureClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect)
{
    Event e = {};
    e.kind = EventKind::ClipImageMask;
    e.image = fz_keep_image(ctx, image);
    e.ctm = ctm;
    StateOf(dev).events.push_back(e);
}
void CapturePopClip(fz_context*, fz_device* dev)
{
    Event e = {};
    e.kind = EventKind::Pop;
    StateOf(dev).events.push_back(e);
}
void CaptureFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    if (alpha != 1.0f) {
        Refuse(dev);
        return;
    }
    Event e = {};
    e.kind = EventKind::FillImage;
    e.image = fz_keep_image(ctx, image);
    e.ctm = ctm;
    e.params = params;
    StateOf(dev).events.push_back(e);
}
void CaptureBeginGroup(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace* cs, int isolated, int knockout,
                       int blendmode, float alpha)
{
    // Darken is separable: blending in RGB is blending in the page's BGR.
    if (isolated || knockout || blendmode != FZ_BLEND_DARKEN || alpha != 1.0f ||
        (cs && fz_colorspace_type(ctx, cs) != FZ_COLORSPACE_RGB)) {
        Refuse(dev);
        return;
    }
    Event e = {};
    e.kind = EventKind::GroupBegin;
    StateOf(dev).events.push_back(e);
}
void CaptureEndGroup(fz_context*, fz_device* dev)
{
    Event e = {};
    e.kind = EventKind::GroupEnd;
    StateOf(dev).events.push_back(e);
}

// Everything that draws otherwise refuses the page.
void RefuseFillPath(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*, const float*, float,
                    fz_color_params)
{
    Refuse(dev);
}
void RefuseStrokePath(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                      const float*, float, fz_color_params)
{
    Refuse(dev);
}
void RefuseFillText(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*, const float*, float,
                    fz_color_params)
{
    Refuse(dev);
}
void RefuseStrokeText(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                      const float*, float, fz_color_params)
{
    Refuse(dev);
}
void RefuseIgnoreText(fz_context*, fz_device*, const fz_text*, fz_matrix) {}
void RefuseFillShade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params)
{
    Refuse(dev);
}
void RefuseFillImageMask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                         fz_color_params)
{
    Refuse(dev);
}
void RefuseBeginMask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    Refuse(dev);
}
void RefuseEndMask(fz_context*, fz_device* dev)
{
    Refuse(dev);
}
int RefuseBeginTile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    Refuse(dev);
    return 1;
}
void RefuseEndTile(fz_context*, fz_device* dev)
{
    Refuse(dev);
}
void RefuseRenderFlags(fz_context*, fz_device* dev, int, int)
{
    Refuse(dev);
}
void RefuseBeginLayer(fz_context*, fz_device* dev, const char*)
{
    Refuse(dev);
}
void RefuseEndLayer(fz_context*, fz_device* dev)
{
    Refuse(dev);
}
// The page's content set the same default colour spaces before.
void IgnoreDefaultColorspaces(fz_context*, fz_device*, fz_default_colorspaces*) {}

fz_device* NewCaptureDevice(fz_context* ctx, CaptureState* state)
{
    auto* dev = reinterpret_cast<CaptureDevice*>(fz_new_device_of_size(ctx, sizeof(CaptureDevice)));
    dev->state = state;
    fz_device* d = &dev->super;
    d->fill_path = RefuseFillPath;
    d->stroke_path = RefuseStrokePath;
    d->clip_path = CaptureClipPath;
    d->clip_stroke_path = CaptureClipStrokePath;
    d->fill_text = RefuseFillText;
    d->stroke_text = RefuseStrokeText;
    d->clip_text = CaptureClipText;
    d->clip_stroke_text = CaptureClipStrokeText;
    d->ignore_text = RefuseIgnoreText;
    d->fill_shade = RefuseFillShade;
    d->fill_image = CaptureFillImage;
    d->fill_image_mask = RefuseFillImageMask;
    d->clip_image_mask = CaptureClipImageMask;
    d->pop_clip = CapturePopClip;
    d->begin_mask = RefuseBeginMask;
    d->end_mask = RefuseEndMask;
    d->begin_group = CaptureBeginGroup;
    d->end_group = CaptureEndGroup;
    d->begin_tile = RefuseBeginTile;
    d->end_tile = RefuseEndTile;
    d->render_flags = RefuseRenderFlags;
    d->set_default_colorspaces = IgnoreDefaultColorspaces;
    d->begin_layer = RefuseBeginLayer;
    d->end_layer = RefuseEndLayer;
    return d;
}

// A soft mask as the library hands it over: one component of levels.
bool IsLevelMask(fz_context* ctx, const fz_image* image)
{
    return image->n == 1 && !image->imagemask && !image->mask &&
           (!image->colorspace || fz_colorspace_type(ctx, image->colorspace) == FZ_COLORSPACE_GRAY);
}

// Whether `part` of `whole` misses at most a pixel on each side.
bool WithinAPixel(const fz_irect& part, const fz_irect& whole)
{
    return part.x0 <= whole.x0 + 1 && part.y0 <= whole.y0 + 1 && part.x1 >= whole.x1 - 1 &&
           part.y1 >= whole.y1 - 1 && part.x1 > part.x0 && part.y1 > part.y0;
}

bool SameMatrix(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// Reads the events as stamps: rectangle clips (nested, or pushed and popped
// around nothing) and, inside rectangle clips only, groups holding exactly
// a grey mask clip, an image under the same matrix and the pop of the mask.
bool EventsAsStamps(fz_context* ctx, const std::vector<Event>& events, std::vector<SealStamp>& out)
{
    std::vector<const Event*> clips;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        switch (e.kind) {
        case EventKind::ClipRect:
        case EventKind::ClipOther:
            clips.push_back(&e);
            break;
        case EventKind::Pop:
            if (clips.empty())
                return false;
            clips.pop_back();
            break;
        case EventKind::GroupBegin: {
            if (clips.empty() || i + 4 >= events.size())
                return false;
            const Event& mask = events[i + 1];
            const Event& image = events[i + 2];
            if (mask.kind != EventKind::ClipImageMask || image.kind != EventKind::FillImage ||
                events[i + 3].kind != EventKind::Pop || events[i + 4].kind != EventKind::GroupEnd ||
                !SameMatrix(mask.ctm, image.ctm) || !IsLevelMask(ctx, mask.image))
                return false;
            fz_rect clip = fz_infinite_rect;
            for (const Event* c : clips) {
                if (c->kind != EventKind::ClipRect)
                    return false;
                clip = fz_intersect_rect(clip, c->rect);
            }
            SealStamp stamp;
            stamp.mask = fz_keep_image(ctx, mask.image);
            stamp.colour = fz_keep_image(ctx, image.image);
            stamp.image = image.ctm;
            stamp.clip = clip;
            stamp.params = image.params;
            out.push_back(stamp);
            i += 4;
            break;
        }
        default:
            return false;
        }
    }
    return clips.empty();
}

// --- whether the page's content blends ----------------------------------------

bool DictionaryHasEntries(fz_context* ctx, pdf_obj* dict)
{
    return pdf_is_dict(ctx, dict) && pdf_dict_len(ctx, dict) > 0;
}

bool ResourcesMayBlend(fz_context* ctx, pdf_obj* resources)
{
    if (!resources)
        return false;
    if (!pdf_is_dict(ctx, resources))
        return true;
    if (DictionaryHasEntries(ctx, pdf_dict_get(ctx, resources, PDF_NAME(ExtGState))) ||
        DictionaryHasEntries(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Pattern))))
        return true;
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Image)))
            return true;
        if (pdf_dict_get(ctx, x, PDF_NAME(SMask)) || pdf_dict_get(ctx, x, PDF_NAME(SMaskInData)))
            return true;
    }
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    for (int i = 0, n = pdf_dict_len(ctx, fonts); i < n; ++i)
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, fonts, i), PDF_NAME(Subtype)), PDF_NAME(Type3)))
            return true;
    return false;
}

// --- blending ----------------------------------------------------------------------

// How much of each pixel column (or row) from `origin` on lies between a and b.
void Coverage(float a, float b, int origin, int count, std::vector<int>& out)
{
    out.resize(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const float lo = std::max(a, static_cast<float>(origin + i));
        const float hi = std::min(b, static_cast<float>(origin + i + 1));
        const float f = hi > lo ? hi - lo : 0.0f;
        out[static_cast<size_t>(i)] = static_cast<int>(f * 255.0f + 0.5f);
    }
}

} // namespace

bool CaptureSealStamps(fz_context* ctx, pdf_page* page, fz_matrix ctm, const char* usage,
                       std::vector<SealStamp>& out)
{
    out.clear();
    CaptureState state;
    fz_device* dev = nullptr;
    fz_var(dev);
    fz_try(ctx)
    {
        dev = NewCaptureDevice(ctx, &state);
        pdf_run_page_widgets_with_usage(ctx, page, dev, ctm, usage, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        // The library records the widgets itself and meets the error again.
        state.refused = true;
    }
    bool stamps = !state.refused && EventsAsStamps(ctx, state.events, out);
    for (Event& e : state.events)
        fz_drop_image(ctx, e.image);
    if (!stamps)
        DropStamps(ctx, out);
    return stamps;
}

void DropStamps(fz_context* ctx, std::vector<SealStamp>& stamps)
{
    for (SealStamp& s : stamps) {
        fz_drop_image(ctx, s.mask);
        fz_drop_image(ctx, s.colour);
    }
    stamps.clear();
}

bool PageContentNeedsGroup(fz_context* ctx, pdf_page* page)
{
    if (pdf_name_eq(ctx, pdf_dict_getp(ctx, page->obj, "Group/S"), PDF_NAME(Transparency)))
        return true;
    if (pdf_first_annot(ctx, page))
        return true;
    return ResourcesMayBlend(ctx, pdf_page_resources(ctx, page));
}

// --- the resampled images -------------------------------------------------------------

namespace {

bool SameBytes(fz_context* ctx, fz_image* a, fz_image* b)
{
    fz_compressed_buffer* x = fz_compressed_image_buffer(ctx, a);
    fz_compressed_buffer* y = fz_compressed_image_buffer(ctx, b);
    if (!x || !y || !x->buffer || !y->buffer)
        return false;
    if (memcmp(&x->params, &y->params, sizeof(x->params)) != 0)
        return false;
    unsigned char* p = nullptr;
    unsigned char* q = nullptr;
    size_t n = fz_buffer_storage(ctx, x->buffer, &p);
    size_t m = fz_buffer_storage(ctx, y->buffer, &q);
    return n == m && (n == 0 || memcmp(p, q, n) == 0);
}

// Whether two images decode to the same pixels: the same object, or the
// same description and the same compressed bytes.
bool SameContent(fz_context* ctx, fz_image* a, fz_image* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (a->w != b->w || a->h != b->h || a->n != b->n || a->bpc != b->bpc || a->imagemask != b->imagemask ||
        a->interpolate != b->interpolate || a->use_colorkey != b->use_colorkey || a->use_decode != b->use_decode ||
        a->invert_cmyk_jpeg != b->invert_cmyk_jpeg || a->orientation != b->orientation ||
        a->colorspace != b->colorspace || memcmp(a->colorkey, b->colorkey, sizeof(a->colorkey)) != 0 ||
        memcmp(a->decode, b->decode, sizeof(a->decode)) != 0)
        return false;
    if (!SameContent(ctx, a->mask, b->mask))
        return false;
    return SameBytes(ctx, a, b);
}

bool SameParams(const fz_color_params& a, const fz_color_params& b)
{
    return a.ri == b.ri && a.bp == b.bp && a.op == b.op && a.opm == b.opm;
}

// The image drawn by the library under `local` into a transparent
// blue-green-red pixmap with alpha over the image's pixels.
fz_pixmap* ResampleColour(fz_context* ctx, fz_image* image, fz_matrix local, fz_color_params params)
{
    fz_irect box = fz_round_rect(fz_transform_rect(fz_unit_rect, local));
    fz_pixmap* pixels = fz_new_pixmap_with_bbox(ctx, fz_device_bgr(ctx), box, nullptr, 1);
    fz_device* dev = nullptr;
    fz_var(dev);
    fz_try(ctx)
    {
        fz_clear_pixmap(ctx, pixels);
        dev = fz_new_draw_device(ctx, fz_identity, pixels);
        fz_fill_image(ctx, dev, image, local, 1.0f, params);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pixels);
        fz_rethrow(ctx);
    }
    return pixels;
}

// The mask as the library clips with it under `local`: an opaque fill
// through the clip into a transparent grey pixmap leaves the mask's levels
// in the alpha.
fz_pixmap* ResampleMask(fz_context* ctx, fz_image* mask, fz_matrix local)
{
    fz_irect box = fz_round_rect(fz_transform_rect(fz_unit_rect, local));
    fz_pixmap* pixels = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 1);
    fz_device* dev = nullptr;
    fz_path* path = nullptr;
    fz_var(dev);
    fz_var(path);
    fz_try(ctx)
    {
        fz_clear_pixmap(ctx, pixels);
        dev = fz_new_draw_device(ctx, fz_identity, pixels);
        fz_clip_image_mask(ctx, dev, mask, local, fz_infinite_rect);
        path = fz_new_path(ctx);
        fz_rectto(ctx, path, static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                  static_cast<float>(box.y1));
        const float white = 1.0f;
        fz_fill_path(ctx, dev, path, 0, fz_identity, fz_device_gray(ctx), &white, 1.0f, fz_default_color_params);
        fz_pop_clip(ctx, dev);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_path(ctx, path);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pixels);
        fz_rethrow(ctx);
    }
    return pixels;
}

size_t PixmapBytes(fz_context* ctx, fz_pixmap* p)
{
    return static_cast<size_t>(fz_pixmap_stride(ctx, p)) * static_cast<size_t>(fz_pixmap_height(ctx, p));
}

} // namespace

StampPixels::~StampPixels() = default;

void StampPixels::DropEntry(fz_context* ctx, Entry& e)
{
    fz_drop_pixmap(ctx, e.maskPixels);
    fz_drop_pixmap(ctx, e.colourPixels);
    fz_drop_image(ctx, e.mask);
    fz_drop_image(ctx, e.colour);
}

const StampPixels::Entry& StampPixels::Find(fz_context* ctx, const SealStamp& stamp, fz_matrix local)
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (SameMatrix(e.local, local) && SameParams(e.params, stamp.params) && SameContent(ctx, e.mask, stamp.mask) &&
            SameContent(ctx, e.colour, stamp.colour)) {
            Entry hit = e;
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            entries_.push_back(hit);
            return entries_.back();
        }
    }
    Entry e = {};
    e.local = local;
    e.params = stamp.params;
    e.maskPixels = ResampleMask(ctx, stamp.mask, local);
    fz_try(ctx)
    {
        e.colourPixels = ResampleColour(ctx, stamp.colour, local, stamp.params);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, e.maskPixels);
        fz_rethrow(ctx);
    }
    e.mask = fz_keep_image(ctx, stamp.mask);
    e.colour = fz_keep_image(ctx, stamp.colour);
    e.bytes = PixmapBytes(ctx, e.maskPixels) + PixmapBytes(ctx, e.colourPixels);
    {
        const int w = fz_pixmap_width(ctx, e.maskPixels);
        const int h = fz_pixmap_height(ctx, e.maskPixels);
        const unsigned char* samples = fz_pixmap_samples(ctx, e.maskPixels);
        const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, e.maskPixels));
        e.rows.resize(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            const unsigned char* levels = samples + static_cast<size_t>(y) * stride + 1;
            int first = 0, last = w;
            while (first < w && levels[static_cast<size_t>(first) * 2] == 0)
                ++first;
            while (last > first && levels[static_cast<size_t>(last - 1) * 2] == 0)
                --last;
            e.rows[static_cast<size_t>(y)] = {first, last};
        }
    }
    ++resampled_;
    while (!entries_.empty() && (entries_.size() >= kMaxStampEntries || bytes_ + e.bytes > kMaxStampBytes)) {
        bytes_ -= entries_.front().bytes;
        DropEntry(ctx, entries_.front());
        entries_.erase(entries_.begin());
    }
    bytes_ += e.bytes;
    entries_.push_back(e);
    return entries_.back();
}

void StampPixels::Clear(fz_context* ctx)
{
    for (Entry& e : entries_)
        DropEntry(ctx, e);
    entries_.clear();
    bytes_ = 0;
}

namespace {

// The stamp as the widget drew it, through the library's own group: the
// rectangle clip, the Darken group, the mask clip and the image.
void DrawThroughLibrary(fz_context* ctx, fz_pixmap* dest, const SealStamp& stamp, fz_matrix transform)
{
    fz_device* dev = nullptr;
    fz_path* path = nullptr;
    fz_var(dev);
    fz_var(path);
    fz_try(ctx)
    {
        dev = fz_new_draw_device(ctx, transform, dest);
        path = fz_new_path(ctx);
        fz_rectto(ctx, path, stamp.clip.x0, stamp.clip.y0, stamp.clip.x1, stamp.clip.y1);
        fz_clip_path(ctx, dev, path, 0, fz_identity, fz_infinite_rect);
        fz_begin_group(ctx, dev, stamp.clip, nullptr, 0, 0, FZ_BLEND_DARKEN, 1.0f);
        fz_clip_image_mask(ctx, dev, stamp.mask, stamp.image, fz_infinite_rect);
        fz_fill_image(ctx, dev, stamp.colour, stamp.image, 1.0f, stamp.params);
        fz_pop_clip(ctx, dev);
        fz_end_group(ctx, dev);
        fz_pop_clip(ctx, dev);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_path(ctx, path);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

// Whether the image under `m` is shown at 1 to 2 device pixels per image
// pixel along both of its axes.
bool EnlargesUpToTwice(const fz_matrix& m, const fz_image* image)
{
    if (image->w <= 0 || image->h <= 0)
        return false;
    const double across = std::sqrt(static_cast<double>(m.a) * m.a + static_cast<double>(m.b) * m.b) / image->w;
    const double down = std::sqrt(static_cast<double>(m.c) * m.c + static_cast<double>(m.d) * m.d) / image->h;
    return across >= 1.0 && across <= 2.0 && down >= 1.0 && down <= 2.0;
}

} // namespace

void StampPixels::Draw(fz_context* ctx, fz_pixmap* dest, const SealStamp& stamp, fz_matrix transform)
{
    if (fz_pixmap_components(ctx, dest) != 4 || !fz_pixmap_alpha(ctx, dest))
        fz_throw(ctx, FZ_ERROR_GENERIC, "stamps are drawn into blue-green-red pixmaps with alpha");
    // The library fits an image along the axes to whole pixels before it
    // resamples it; fitted, stamps of the same size in pixels resample
    // alike wherever they lie, so they share the pixels resampled at the
    // origin.
    const fz_matrix device = fz_gridfit_matrix(0, fz_concat(stamp.image, transform));
    const fz_rect extent = fz_transform_rect(fz_unit_rect, device);
    if (fz_is_empty_rect(extent))
        return;
    const fz_rect clip = fz_transform_rect(stamp.clip, transform);
    const fz_irect destBox = fz_pixmap_bbox(ctx, dest);
    if (fz_is_empty_irect(fz_intersect_irect(fz_intersect_irect(fz_round_rect(extent), destBox), fz_round_rect(clip))))
        return;
    // Resampled whole only when it is seen whole: the library resamples
    // the visible part of an image that its clip or the pixmap cuts, and
    // the pixels of that part fall otherwise.  A seal's image fills its
    // clip (fitted to whole pixels, it may pass the clip by a pixel row or
    // column); a widget that stretches its image beyond the clip (or a seal
    // partly off the pixmap) is drawn by the library.
    // And only where the library's resampling does not depend on where the
    // image lies: at its own size and when it enlarges up to twice (it
    // interpolates); it shrinks and enlarges further by other means.
    const fz_irect whole = fz_round_rect(extent);
    const fz_irect seen = fz_intersect_irect(fz_intersect_irect(whole, destBox), fz_round_rect(clip));
    if (!WithinAPixel(seen, whole) || !EnlargesUpToTwice(device, stamp.colour) || !EnlargesUpToTwice(device, stamp.mask) ||
        static_cast<double>(extent.x1 - extent.x0) * static_cast<double>(extent.y1 - extent.y0) > kMaxResampledPixels) {
        DrawThroughLibrary(ctx, dest, stamp, transform);
        return;
    }
    const int ox = static_cast<int>(std::floor(extent.x0));
    const int oy = static_cast<int>(std::floor(extent.y0));
    fz_matrix local = device;
    local.e -= static_cast<float>(ox);
    local.f -= static_cast<float>(oy);
    const Entry& e = Find(ctx, stamp, local);

    const fz_irect colourBox = fz_translate_irect(fz_pixmap_bbox(ctx, e.colourPixels), ox, oy);
    const fz_irect maskBox = fz_translate_irect(fz_pixmap_bbox(ctx, e.maskPixels), ox, oy);
    const fz_irect area = fz_intersect_irect(
        fz_intersect_irect(fz_intersect_irect(colourBox, maskBox), destBox), fz_round_rect(clip));
    if (fz_is_empty_irect(area))
        return;
    const int w = area.x1 - area.x0;
    const int h = area.y1 - area.y0;
    std::vector<int> across, down;
    Coverage(clip.x0, clip.x1, area.x0, w, across);
    Coverage(clip.y0, clip.y1, area.y0, h, down);

    unsigned char* destSamples = fz_pixmap_samples(ctx, dest);
    const size_t destStride = static_cast<size_t>(fz_pixmap_stride(ctx, dest));
    const unsigned char* colourSamples = fz_pixmap_samples(ctx, e.colourPixels);
    const size_t colourStride = static_cast<size_t>(fz_pixmap_stride(ctx, e.colourPixels));
    const unsigned char* maskSamples = fz_pixmap_samples(ctx, e.maskPixels);
    const size_t maskStride = static_cast<size_t>(fz_pixmap_stride(ctx, e.maskPixels));
    for (int row = 0; row < h; ++row) {
        const int y = area.y0 + row;
        unsigned char* d = destSamples + static_cast<size_t>(y - destBox.y0) * destStride +
                           static_cast<size_t>(area.x0 - destBox.x0) * 4;
        const unsigned char* c = colourSamples + static_cast<size_t>(y - colourBox.y0) * colourStride +
                                 static_cast<size_t>(area.x0 - colourBox.x0) * 4;
        // The mask's levels are the alpha of its grey pixmap.
        const unsigned char* m = maskSamples + static_cast<size_t>(y - maskBox.y0) * maskStride +
                                 static_cast<size_t>(area.x0 - maskBox.x0) * 2 + 1;
        const int rowCover = down[static_cast<size_t>(row)];
        const std::pair<int, int>& levels = e.rows[static_cast<size_t>(y - maskBox.y0)];
        const int from = std::max(0, levels.first + maskBox.x0 - area.x0);
        const int to = std::min(w, levels.second + maskBox.x0 - area.x0);
        d += static_cast<size_t>(from) * 4;
        c += static_cast<size_t>(from) * 4;
        m += static_cast<size_t>(from) * 2;
        for (int col = from; col < to; ++col, d += 4, c += 4, m += 2) {
            const int level = *m;
            const int alpha = c[3];
            if (level == 0 || alpha == 0)
                continue;
            const int cover = across[static_cast<size_t>(col)] * rowCover; // 0..255*255
            if (level == 255 && alpha == 255 && cover == 255 * 255) {
                // All of the blend: the darker of page and image.
                for (int k = 0; k < 3; ++k)
                    d[k] = std::min(d[k], c[k]);
                continue;
            }
            // a: how much of the blend reaches the page, 0..255*255.
            long long a = static_cast<long long>(level) * alpha;
            if (cover != 255 * 255)
                a = (a * cover + 32512) / 65025;
            if (a == 0)
                continue;
            for (int k = 0; k < 3; ++k) {
                const int page = d[k];
                // The image's colour, unpremultiplied.
                const int image = alpha == 255 ? c[k] : std::min(255, (c[k] * 255 + alpha / 2) / alpha);
                if (image >= page)
                    continue;
                d[k] = static_cast<unsigned char>(page - ((page - image) * a + 32512) / 65025);
            }
        }
    }
}
