#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <fftw3.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

// The visual hash: a picture reduced to a 64-bit brightness pattern of an
// 8 x 8 grey thumbnail, and the distance of two such hashes over the four
// quarter turns of the second. One object serves one run, on one thread.
class VozarEZ {
public:
    VozarEZ();
    ~VozarEZ();
    VozarEZ(const VozarEZ&) = delete;
    VozarEZ& operator=(const VozarEZ&) = delete;

    // Asked while a picture is decoded: true gives the decode up (a
    // cancelled run), and the picture has no hash.
    void setStop(std::function<bool()> stop) { m_stop = std::move(stop); }

    bool supportedImageType(const QString& path) const;
    bool prepareImageData(const QUrl& url, bool eightX8, bool thirty2x32);
    std::uint64_t calculateVozarEZ(bool usePlus);
    // 0 when the picture cannot be read; otherwise never 0.
    std::uint64_t visualHash(const QUrl& url, bool usePlus);

    // What visualHash gives for `url`, and the line it writes to the log
    // (empty when none), without writing it: for hashing done ahead on
    // another thread, whose log lines come out when the run takes the hash.
    struct Outcome {
        std::uint64_t hash = 0;
        QString logLine;
    };
    Outcome hashOutcome(const QUrl& url, bool usePlus);
    std::uint64_t calculateHashPro();
    std::uint64_t visualHashPro(const QUrl& url);

    // Installs a thumbnail made elsewhere (side x side pixels of 4 bytes, rows
    // top first, no padding) for the next calculation.
    void setThumbnail8x8(const unsigned char* pixels, bool alphaFirst);
    void setThumbnail32x32(const unsigned char* pixels, bool alphaFirst);

    static std::int64_t distanceCalc(std::uint64_t a, std::uint64_t b);
    static std::uint64_t rotateLeft(std::uint64_t hash);
    static std::int64_t hammingDistance(std::uint64_t a, std::uint64_t b, bool checkRotations);

    // The readable file-name extensions (each in lower and upper case).
    const QStringList& imgTypes() const { return m_imgTypes; }

private:
    bool readableType(const QString& path) const;
    static QString unsupportedLine(const QString& path);
    // Makes the thumbnails asked for; `line` is the log line when it cannot.
    bool prepare(const QUrl& url, bool eightX8, bool thirty2x32, QString& line);

    QStringList m_imgTypes;
    std::function<bool()> m_stop;
    std::int32_t m_reducedImageSize = 8;
    unsigned char* m_bitmapReducedImage8x8 = nullptr;
    unsigned char* m_bitmapReducedImage32x32 = nullptr;
    bool m_alphaFirst = false;
    fftw_plan m_dctPlan = nullptr;
    std::int32_t m_dctSize = 32;
    double m_data[32 * 32] = {};
    double m_out[32 * 32] = {};
    // Pixel buffers of the last thumbnails (the pointers above point here).
    std::vector<unsigned char> m_thumb8;
    std::vector<unsigned char> m_thumb32;
};

}  // namespace zul
