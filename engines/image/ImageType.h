// The image type codes of the image layer: the format arguments of the
// decoders and encoders and the answer of the type query.
#pragma once

enum ImageType {
    kImageUnknown = 0, // as a format argument: detect
    kImageBmp = 1,
    kImageGif = 2,
    kImageJpeg = 3,
    kImagePng = 4,
    kImageIcon = 5,
    kImageTif = 6,
    kImageTga = 7,
    kImagePcx = 8,
    kImageWbmp = 9,
    kImageMetafile = 10,
};
