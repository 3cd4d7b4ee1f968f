#pragma once

#include <QByteArray>

class QIODevice;

namespace vornel {

// Whether the bytes of an image file of `format` (as QImageReader names it)
// hold the whole image: the format's end marker is there (JPEG's EOI, PNG's
// IEND chunk, GIF's trailer), or the file is as long as its header declares
// (WebP, BMP). Qt's decoders fill a file cut short with grey or black rows
// and report success, so a decode alone does not tell. A JPEG must also
// decode without any warning from libjpeg (cut short and given an end
// marker, a zero-filled stretch: see jpegDecodesCleanly), which reads it
// whole. Formats without such a rule pass. The device is left where it was.
bool hasCompleteImageData(QIODevice& device, const QByteArray& format);
bool hasCompleteImageData(const QByteArray& bytes, const QByteArray& format);

} // namespace vornel
