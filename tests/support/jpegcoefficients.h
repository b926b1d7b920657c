// The quantised DCT coefficients of a JPEG file, read with libjpeg's coefficient access, for
// tests that check a transform did not re-encode the picture, and the files and programs such
// tests use.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orbipix::test {

// Files and the command-line JPEG programs (cjpeg, djpeg, jpegtran, exiftool) for the lossless
// transform tests.
inline QString S(const char* text) {
    return QString::fromLatin1(text);
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs the program with the arguments (no shell); true when it ended with 0.
inline bool Exec(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct TCoefficients {
    bool ok = false;
    JDIMENSION width = 0, height = 0;
    std::vector<std::pair<int, int>> sampling;
    std::vector<std::vector<UINT16>> qtables;
    std::vector<std::vector<JCOEF>> blocks; // per component, the real blocks row by row
};

struct TCoefficientsError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] inline void Jump(j_common_ptr c) {
    std::longjmp(reinterpret_cast<TCoefficientsError*>(c->err)->jump, 1);
}

inline void ReadInto(const QByteArray& jpeg, TCoefficients& r, jpeg_decompress_struct& d,
                     TCoefficientsError& err) {
    if (setjmp(err.jump))
        return;
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    r.width = d.image_width;
    r.height = d.image_height;
    for (int ci = 0; ci < d.num_components; ++ci) {
        const jpeg_component_info& c = d.comp_info[ci];
        r.sampling.emplace_back(c.h_samp_factor, c.v_samp_factor);
        const JQUANT_TBL* q = d.quant_tbl_ptrs[c.quant_tbl_no];
        r.qtables.emplace_back(q->quantval, q->quantval + DCTSIZE2);
        std::vector<JCOEF> all;
        for (JDIMENSION y = 0; y < c.height_in_blocks; ++y) {
            JBLOCKARRAY row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d),
                                                        arrays[ci], y, 1, FALSE);
            for (JDIMENSION x = 0; x < c.width_in_blocks; ++x)
                all.insert(all.end(), row[0][x], row[0][x] + DCTSIZE2);
        }
        r.blocks.push_back(std::move(all));
    }
    jpeg_finish_decompress(&d);
    r.ok = true;
}

inline TCoefficients ReadCoefficients(const QByteArray& jpeg) {
    TCoefficients r;
    jpeg_decompress_struct d{};
    TCoefficientsError err{};
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Jump;
    jpeg_create_decompress(&d);
    ReadInto(jpeg, r, d, err);
    jpeg_destroy_decompress(&d);
    return r;
}

} // namespace orbipix::test
