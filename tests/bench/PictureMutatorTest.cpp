#include "bench/PictureMutator.h"

#include "bench/FuzzPictures.h"
#include "photoapp/PictureMetadata.h"
#include "platform/BmpLayout.h"

#include <vips/vips.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace zul::bench {
namespace {

namespace fs = std::filesystem;

class PictureMutatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(s_folder->isValid());
        s_made = FuzzPictures::make(folder());
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    static fs::path folder() { return s_folder->path().toStdString(); }
    static bool made(const std::string& name) {
        for (const FuzzPictures::Made& picture : s_made) {
            if (picture.name == name) {
                return picture.why.empty();
            }
        }
        return false;
    }
    static std::string bytes(const std::string& name) {
        std::ifstream in(folder() / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The width libvips reads from the header of a picture in memory; -1
    // when it cannot read it.
    static int headerWidth(const std::string& picture) {
        VipsImage* image = vips_image_new_from_buffer(picture.data(), picture.size(), "", nullptr);
        if (image == nullptr) {
            vips_error_clear();
            return -1;
        }
        const int width = image->Xsize;
        g_object_unref(image);
        return width;
    }

    static QTemporaryDir* s_folder;
    static std::vector<FuzzPictures::Made> s_made;
};

QTemporaryDir* PictureMutatorTest::s_folder = nullptr;
std::vector<FuzzPictures::Made> PictureMutatorTest::s_made;

// A header lie is worth making only where the readers take the size from:
// writing the named fields must change the width libvips reads.
TEST_F(PictureMutatorTest, HeaderLiesChangeTheWidthTheReaderSees) {
    struct Case {
        const char* picture;
        std::vector<std::string> fields;  // those of them the file has are written
    };
    const Case cases[] = {
        {"jpeg-baseline.jpg", {"jpeg width"}},
        {"jpeg-progressive.jpg", {"jpeg width"}},
        {"jpeg-cmyk.jpg", {"jpeg width"}},
        {"png-rgb.png", {"png width"}},
        {"png-16bit.png", {"png width"}},
        {"gif-still.gif", {"gif screen width", "gif frame width"}},
        {"gif-animated.gif", {"gif screen width", "gif frame width"}},
        {"webp-lossy.webp", {"webp canvas width", "vp8 width"}},
        {"webp-lossless.webp", {"webp canvas width", "vp8l width"}},
        {"webp-animated.webp", {"webp canvas width", "webp frame width", "vp8 width"}},
        {"tiff-strip.tif", {"tiff width"}},
        {"tiff-tile.tif", {"tiff width"}},
        {"bmp-24.bmp", {"bmp width"}},
        {"heif.heic", {"heif width"}},
        {"pnm-p6.ppm", {"pnm width"}},
        {"pnm-p7.pam", {"WIDTH"}},
    };
    constexpr int kLie = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        if (std::string(c.picture) == "heif.heic" && !made(c.picture)) {
            continue;  // libheif cannot encode HEVC here
        }
        ASSERT_TRUE(made(c.picture));
        std::string picture = bytes(c.picture);
        ASSERT_GT(headerWidth(picture), kLie);
        int written = 0;
        for (const PictureMutator::SizeField& field : PictureMutator::sizeFields(picture)) {
            if (std::find(c.fields.begin(), c.fields.end(), field.name) != c.fields.end()) {
                PictureMutator::writeField(picture, field, kLie);
                ++written;
            }
        }
        ASSERT_GT(written, 0);
        PictureMutator::fixPngChecksums(picture);
        EXPECT_EQ(headerWidth(picture), kLie);
    }
}

// The first file, from random start 1 on, that `picture` becomes by the one
// mutation whose description starts with `kind`; empty when none of a few
// thousand does.
PictureMutator::Mutated firstMutated(const std::string& picture, const std::string& kind) {
    for (std::uint64_t index = 0; index < 5000; ++index) {
        PictureMutator::Random random(1, index);
        PictureMutator::Mutated mutated = PictureMutator::mutate(picture, picture, random);
        const std::string& done = mutated.description;
        if (done.rfind(kind, 0) == 0 && done.find(';') == std::string::npos) {
            return mutated;
        }
    }
    return {};
}

// The costly files are what they say: a flood's keywords are where the
// import reads them, a BMP of an extreme shape is whole.
TEST_F(PictureMutatorTest, TheCostlyFilesAreWhatTheySay) {
    // Floods of 20,000 keywords and more.
    for (const char* kind : {"flood xmp 2000", "flood iptc 2000"}) {
        SCOPED_TRACE(kind);
        const bool iptc = std::string(kind).find("iptc") != std::string::npos;
        const std::string picture = bytes(iptc ? "jpeg-keywords.jpg" : "png-xmp.png");
        const PictureMutator::Mutated flooded = firstMutated(picture, kind);
        ASSERT_FALSE(flooded.bytes.empty());
        const fs::path path = folder() / "flooded";
        std::ofstream(path, std::ios::binary) << flooded.bytes;
        QString whyNot;
        const std::optional<photoapp::PictureMetadata> metadata =
            photoapp::PictureMetadata::read(QString::fromStdString(path.string()), &whyNot);
        ASSERT_TRUE(metadata) << whyNot.toStdString();
        EXPECT_EQ(metadata->keywords.size(), photoapp::PictureMetadata::kMaxKeywords)
            << flooded.description;
        EXPECT_FALSE(metadata->note.isEmpty());
    }
    const PictureMutator::Mutated shaped = firstMutated(bytes("bmp-24.bmp"), "bmp shape");
    ASSERT_FALSE(shaped.bytes.empty());
    const std::optional<platform::BmpLayout> layout = platform::BmpLayout::read(
        QByteArrayView(shaped.bytes.data(), static_cast<qsizetype>(shaped.bytes.size())));
    ASSERT_TRUE(layout) << shaped.description;
    EXPECT_EQ(layout->pixelsAt + layout->rowBytes() * layout->height,
              static_cast<std::int64_t>(shaped.bytes.size()))
        << shaped.description;
}

// The chunks of a file lie within it, one after the other (a HEIF box and
// the boxes in it overlap), so that a splice moves whole chunks.
TEST_F(PictureMutatorTest, ChunksLieInTheFileInTheirOrder) {
    for (const FuzzPictures::Made& picture : s_made) {
        if (!picture.why.empty()) {
            continue;
        }
        SCOPED_TRACE(picture.name);
        const std::string file = bytes(picture.name);
        const auto chunks = PictureMutator::chunks(file);
        if (PictureMutator::typeOf(file) != PictureMutator::Type::Tiff) {
            EXPECT_GE(chunks.size(), 2u);
        }
        const bool nested = PictureMutator::typeOf(file) == PictureMutator::Type::Heif;
        std::size_t end = 0;
        for (const auto& [offset, length] : chunks) {
            if (!nested) {
                EXPECT_GE(offset, end);
            }
            EXPECT_LE(offset + length, file.size());
            end = offset + length;
        }
    }
}

// The same random start and file number make the same file; another start
// makes other files.
TEST_F(PictureMutatorTest, TheRandomStartDecidesTheFiles) {
    const std::string picture = bytes("png-rgb.png");
    const std::string donor = bytes("png-palette.png");
    int differ = 0;
    for (std::uint64_t index = 0; index < 20; ++index) {
        PictureMutator::Random first(7, index);
        PictureMutator::Random again(7, index);
        PictureMutator::Random other(8, index);
        const auto a = PictureMutator::mutate(picture, donor, first);
        const auto b = PictureMutator::mutate(picture, donor, again);
        const auto c = PictureMutator::mutate(picture, donor, other);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(a.description, b.description);
        EXPECT_NE(a.bytes, picture) << a.description;
        differ += a.bytes != c.bytes ? 1 : 0;
    }
    EXPECT_GT(differ, 15);
}

}  // namespace
}  // namespace zul::bench
