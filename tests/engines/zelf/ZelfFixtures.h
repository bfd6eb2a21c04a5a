// Fixtures of the ZELF tests, made at test time: ZELF bytes assembled record
// by record, enhanced metafiles assembled record by record (so their header
// values are ours), raster pages encoded by the image layer, and helpers to
// read, write and load documents through memory.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engines/tif/TifEngineFixtures.h"
#include "engines/zelf/ZelfDocument.h"
#include "engines/zelf/ZelfEngine.h"
#include "model/ByteStream.h"

namespace zelftest {

using namespace tiftest;
using Bytes = std::vector<uint8_t>;

inline Bytes Le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The 12-byte file header: four ASCII letters as UTF-16LE, then the version.
inline Bytes Header(const char* letters = "ZELF", int32_t version = 1)
{
    Bytes out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(letters[i]));
        out.push_back(0);
    }
    return Cat({out, Le32(static_cast<uint32_t>(version))});
}

// A record; the size field is 8 + payload unless given.
inline Bytes Record(uint32_t type, const Bytes& payload, int64_t size = -1)
{
    uint32_t s = size < 0 ? static_cast<uint32_t>(payload.size() + 8) : static_cast<uint32_t>(size);
    return Cat({Le32(type), Le32(s), payload});
}

inline Bytes PageRecord(int32_t kind, const Bytes& data)
{
    return Record(kZelfPage, Cat({Le32(static_cast<uint32_t>(kind)), data}));
}

inline Bytes PasswordRecord(const std::string& digest)
{
    return Record(kZelfPassword, Text(digest));
}

inline Bytes NoPassword()
{
    return Record(kZelfPassword, Bytes(40, 0));
}

inline Bytes End(const Bytes& payload = {})
{
    return Record(kZelfEnd, payload);
}

inline Bytes Head(const Bytes& payload = {})
{
    return Record(kZelfHead, payload);
}

// Reads bytes into a document through a memory stream.
inline bool ReadBytes(ZelfDocument& document, const Bytes& bytes, const char* password = "")
{
    Bytes copy = bytes;
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
    return document.Read(&stream, password);
}

inline Bytes WriteBytes(ZelfDocument& document, bool* ok = nullptr)
{
    MemoryStream stream;
    bool written = document.Write(&stream);
    if (ok)
        *ok = written;
    return stream.Length() > 0 ? Bytes(stream.Data(), stream.Data() + stream.Length()) : Bytes();
}

// --- enhanced metafiles -------------------------------------------------------

struct EmfBox {
    RECT rect;         // in reference-device pixels
    COLORREF colour;
};

// An enhanced metafile of width x height reference pixels whose reference
// device is the page itself (szlDevice = the size, szlMillimeters as given),
// filling each box with its colour through a null pen and a solid brush.
inline Bytes MakeEmf(int width, int height, int widthMm, int heightMm, const std::vector<EmfBox>& boxes)
{
    Bytes records;
    int count = 0;
    auto add = [&](uint32_t type, const Bytes& params) {
        records = Cat({records, Le32(type), Le32(static_cast<uint32_t>(8 + params.size())), params});
        ++count;
    };
    // Pen 1: null.
    add(EMR_CREATEPEN, Cat({Le32(1), Le32(PS_NULL), Le32(0), Le32(0), Le32(0)}));
    add(EMR_SELECTOBJECT, Le32(1));
    uint32_t handle = 2;
    for (const EmfBox& box : boxes) {
        add(EMR_CREATEBRUSHINDIRECT, Cat({Le32(handle), Le32(BS_SOLID), Le32(box.colour), Le32(0)}));
        add(EMR_SELECTOBJECT, Le32(handle));
        // A rectangle drawn with a null pen leaves out its right and bottom edges.
        add(EMR_RECTANGLE, Cat({Le32(static_cast<uint32_t>(box.rect.left)), Le32(static_cast<uint32_t>(box.rect.top)),
                                Le32(static_cast<uint32_t>(box.rect.right + 1)),
                                Le32(static_cast<uint32_t>(box.rect.bottom + 1))}));
        ++handle;
    }
    add(EMR_EOF, Cat({Le32(0), Le32(16), Le32(20)}));

    const uint32_t headerSize = 108;
    const uint32_t total = headerSize + static_cast<uint32_t>(records.size());
    Bytes header = Cat({
        Le32(EMR_HEADER), Le32(headerSize),
        Le32(0), Le32(0), Le32(static_cast<uint32_t>(width - 1)), Le32(static_cast<uint32_t>(height - 1)), // bounds
        Le32(0), Le32(0), Le32(static_cast<uint32_t>(widthMm * 100)), Le32(static_cast<uint32_t>(heightMm * 100)),
        Le32(ENHMETA_SIGNATURE), Le32(0x10000), Le32(total), Le32(static_cast<uint32_t>(count + 1)),
        {static_cast<uint8_t>(handle), 0, 0, 0}, // nHandles, sReserved
        Le32(0), Le32(0), Le32(0),               // description, palette entries
        Le32(static_cast<uint32_t>(width)), Le32(static_cast<uint32_t>(height)),
        Le32(static_cast<uint32_t>(widthMm)), Le32(static_cast<uint32_t>(heightMm)),
        Le32(0), Le32(0), Le32(0),                                                       // pixel format, OpenGL
        Le32(static_cast<uint32_t>(widthMm * 1000)), Le32(static_cast<uint32_t>(heightMm * 1000)), // micrometres
    });
    return Cat({header, records});
}

// The metafile page of the drawing tests: 1000 x 1500 reference pixels on
// 250 x 375 mm (101 dpi by the integer formula), the top-left quarter red,
// the bottom-right quarter blue, the rest left to the background.
inline Bytes QuarterEmf()
{
    return MakeEmf(1000, 1500, 250, 375, {{{0, 0, 499, 749}, RGB(255, 0, 0)}, {{500, 750, 999, 1499}, RGB(0, 0, 255)}});
}

// --- raster pages ---------------------------------------------------------------

inline Bytes Encoded(const RasterImage& image, int type)
{
    RasterImage copy(image);
    BYTE* buffer = nullptr;
    int size = 0;
    if (!copy.Encode(type, buffer, size))
        return {};
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// A 24-bit picture: top-left red, top-right green, bottom-left blue,
// bottom-right white.
inline RasterImage QuadrantColour(int width, int height, int dpi)
{
    RasterImage image;
    std::string error;
    image.Pixels().Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24, error);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = Quadrant(x, y, width, height);
            uint8_t* p = image.Pixels().Row(y) + 3 * x;
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
        }
    image.SetDpiX(dpi);
    image.SetDpiY(dpi);
    return image;
}

// A document of the given pages (Head, no password, the pages, End).
inline Bytes DocumentOf(const std::vector<Bytes>& pageRecords)
{
    Bytes out = Cat({Header(), Head(), NoPassword()});
    for (const Bytes& p : pageRecords)
        out = Cat({out, p});
    return Cat({out, End()});
}

inline HRESULT LoadZelf(ZelfEngine& engine, const Bytes& bytes)
{
    Bytes copy = bytes;
    MemoryStream stream(copy.data(), static_cast<int>(copy.size()));
    return engine.LoadFromStream(&stream, nullptr);
}

} // namespace zelftest
