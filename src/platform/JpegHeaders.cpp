#include "platform/JpegHeaders.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <memory>

namespace vornel {

namespace {

// libjpeg's error handling without its default exit(): an error jumps back
// to the caller, warnings are counted (by libjpeg) and printed nowhere.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
};

void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void silent(j_common_ptr) {}

// One decompressor over the bytes; destroyed with the object.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors;

    explicit Decompressor(const QByteArray& bytes)
    {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onError;
        errors.base.output_message = silent;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

JpegFacts jpegFacts(const QByteArray& bytes)
{
    JpegFacts facts;
    if (bytes.isEmpty())
        return facts;
    auto d = std::make_unique<Decompressor>(bytes);
    // Nothing below may own memory of its own across the jump: libjpeg's
    // pools go with jpeg_destroy_decompress.
    if (setjmp(d->errors.jump))
        return JpegFacts();
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK)
        return facts;
    facts.readable = true;
    facts.size = QSize(int(d->info.image_width), int(d->info.image_height));
    facts.progressive = jpeg_has_multiple_scans(&d->info);
    if (facts.progressive) {
        for (int c = 0; c < d->info.num_components; ++c) {
            const jpeg_component_info& component = d->info.comp_info[c];
            facts.coefficientBytes += qint64(component.width_in_blocks) *
                                      component.height_in_blocks * qint64(sizeof(JBLOCK));
        }
    }
    return facts;
}

bool jpegDecodesCleanly(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    auto d = std::make_unique<Decompressor>(bytes);
    if (setjmp(d->errors.jump))
        return false;
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK)
        return false;
    // The entropy data is decoded whole at any scale; 1/8 keeps the rows
    // small, and the cheapest settings are enough to see every warning.
    d->info.scale_num = 1;
    d->info.scale_denom = 8;
    d->info.dct_method = JDCT_IFAST;
    d->info.do_fancy_upsampling = FALSE;
    d->info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&d->info);
    const JDIMENSION rowBytes = d->info.output_width * JDIMENSION(d->info.output_components);
    JSAMPARRAY row = (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info),
                                                  JPOOL_IMAGE, rowBytes, 1);
    while (d->info.output_scanline < d->info.output_height) {
        if (jpeg_read_scanlines(&d->info, row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d->info);
    return d->errors.base.num_warnings == 0;
}

} // namespace vornel
