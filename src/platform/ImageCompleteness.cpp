#include "platform/ImageCompleteness.h"

#include "platform/JpegHeaders.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

namespace vornel {

namespace {

// Reads `length` bytes at `offset` without moving the device for its owner.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 length)
{
    const qint64 saved = device.pos();
    QByteArray bytes;
    if (offset >= 0 && device.seek(offset))
        bytes = device.read(length);
    device.seek(saved);
    return bytes;
}

QByteArray wholeContents(QIODevice& device)
{
    if (auto* buffer = qobject_cast<QBuffer*>(&device))
        return buffer->data();
    return readAt(device, 0, device.size());
}

} // namespace

bool hasCompleteImageData(QIODevice& device, const QByteArray& format)
{
    if (device.isSequential())
        return false;
    const qint64 size = device.size();
    if (format == "jpeg" || format == "jpg") {
        // The end-of-image marker, allowing the padding some writers leave.
        const QByteArray tail = readAt(device, std::max<qint64>(0, size - 4096), 4096);
        qsizetype end = tail.size();
        while (end > 0 && (tail.at(end - 1) == '\0' || tail.at(end - 1) == '\n' ||
                           tail.at(end - 1) == '\r' || tail.at(end - 1) == ' '))
            --end;
        if (end < 2 || uchar(tail.at(end - 2)) != 0xFF || uchar(tail.at(end - 1)) != 0xD9)
            return false;
        // An end marker proves little: a file cut short can be given one,
        // and a stretch of zeros keeps it. libjpeg tells, by its warnings,
        // when it had to make up data.
        const QByteArray bytes = wholeContents(device);
        if (jpegFacts(bytes).coefficientBytes > maximumJpegCoefficientBytes)
            return false; // not checked: too large to decode here at all
        return jpegDecodesCleanly(bytes);
    }
    if (format == "png") {
        // The IEND chunk: length 0, type, CRC; trailing bytes after it are harmless.
        static const QByteArray iend = QByteArray::fromHex("0000000049454e44ae426082");
        const QByteArray tail = readAt(device, std::max<qint64>(0, size - 4096), 4096);
        return tail.contains(iend);
    }
    if (format == "gif") {
        const QByteArray tail = readAt(device, std::max<qint64>(0, size - 1), 1);
        return tail == ";";
    }
    if (format == "webp") {
        const QByteArray head = readAt(device, 0, 12);
        if (head.size() < 12 || !head.startsWith("RIFF"))
            return false;
        const quint32 riffSize = qFromLittleEndian<quint32>(head.constData() + 4);
        return qint64(riffSize) + 8 <= size;
    }
    if (format == "bmp") {
        const QByteArray head = readAt(device, 0, 6);
        if (head.size() < 6 || !head.startsWith("BM"))
            return false;
        const quint32 fileSize = qFromLittleEndian<quint32>(head.constData() + 2);
        return qint64(fileSize) <= size;
    }
    return true;
}

bool hasCompleteImageData(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return hasCompleteImageData(buffer, format);
}

} // namespace vornel
