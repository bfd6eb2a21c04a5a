#include "engines/pdf/PdfPageTransform.h"

int TruncatePdfNumber(float v)
{
    if (!(v == v))
        return 0;
    const float limit = 1.0e9f;
    if (v > limit)
        return static_cast<int>(limit);
    if (v < -limit)
        return -static_cast<int>(limit);
    return static_cast<int>(v);
}

int NormalizePageRotation(int pageRotate, int viewRotation)
{
    long long sum = static_cast<long long>(pageRotate) + viewRotation;
    int r = static_cast<int>(sum % 360);
    if (r < 0)
        r += 360;
    return r - r % 90;
}

fz_matrix ComputePageTransform(const PdfPageBox& box, int pageRotate, int width, int height, int viewRotation,
                               bool invert)
{
    // A box without width or height has no transform (the height test also
    // keeps the scale below finite).
    if (box.x0 == box.x1 || box.y0 == box.y1)
        return fz_identity;

    int r = NormalizePageRotation(pageRotate, viewRotation);

    // Move the corner that ends up top-left to the origin.
    fz_matrix translate;
    switch (r) {
    case 90:
        translate = fz_translate(static_cast<float>(-box.x0), static_cast<float>(-box.y0));
        break;
    case 180:
        translate = fz_translate(static_cast<float>(-box.x1), static_cast<float>(-box.y0));
        break;
    case 270:
        translate = fz_translate(static_cast<float>(-box.x1), static_cast<float>(-box.y1));
        break;
    default:
        translate = fz_translate(static_cast<float>(-box.x0), static_cast<float>(-box.y1));
        break;
    }

    // The box the unrotated page must fill, fitted to the page's proportions
    // by comparing integer quotients.
    long long W = width;
    long long H = height;
    if (r == 90 || r == 270) {
        long long t = W;
        W = H;
        H = t;
    }
    long long w = box.Width();
    long long h = box.Height();
    if (H != 0) {
        long long displayed = W / H;
        long long page = w / h;
        if (displayed > page)
            W = w * H / h;
        else if (displayed < page)
            H = W * h / w;
    }

    fz_matrix scale = fz_scale(static_cast<float>(W) / static_cast<float>(w),
                               -static_cast<float>(H) / static_cast<float>(h));
    fz_matrix m = fz_concat(fz_concat(translate, scale), fz_rotate(static_cast<float>(r)));
    if (fz_matrix_expansion(m) == 0.0f)
        return fz_identity;
    return invert ? fz_invert_matrix(m) : m;
}
