#pragma once

#include <QByteArray>
#include <QSize>

namespace vornel {

// What a JPEG's headers say, read by libjpeg without decoding any pixel.
struct JpegFacts {
    bool readable = false; // libjpeg accepts the headers
    QSize size;
    bool progressive = false;
    // What any decode of a progressive (multi-scan) JPEG holds for the whole
    // picture, whatever size it is decoded at: its DCT coefficients, 128
    // bytes per 8x8 block of each component. Nothing for a baseline JPEG,
    // which is decoded a band of rows at a time.
    qint64 coefficientBytes = 0;
};
JpegFacts jpegFacts(const QByteArray& bytes);

// The most coefficient memory a JPEG may need to be opened: 192 MiB, a
// progressive colour photo of about 64 megapixels (4:2:0), 32 at 4:4:4.
inline constexpr qint64 maximumJpegCoefficientBytes = 192LL << 20;

// Whether libjpeg decodes the whole picture without a single warning. A
// JPEG cut short, even one given an end-of-image marker afterwards, a
// stretch of zeros or other corrupt entropy data all make libjpeg warn
// ("Premature end of JPEG file", "Corrupt JPEG data: ...") and fill in
// grey, which Qt's decoder accepts as success. Decoded at 1/8 scale, so a
// baseline JPEG costs a few rows of memory; a progressive one its
// coefficients (check jpegFacts() first).
bool jpegDecodesCleanly(const QByteArray& bytes);

} // namespace vornel
