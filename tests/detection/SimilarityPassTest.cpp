/*
 * Checks SimilarityPass::hashable against a table of image heights and file names, one case at a
 * time.
 */
#include "detection/SimilarityPass.h"

#include "platform/NullPlaceholder.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

TEST(SimilarityPassTest, OnlyPhotosWithHeightAndNameAndNoMovieExtensionAreHashed) {
    struct Case {
        QVariant height, fileName;
        bool hashable;
    };
    const QVariant null = platform::nullPlaceholder();
    // A height of 0, an empty name, a lower-case .mov and a name that only contains .MOV all pass.
    // A missing or null-placeholder height, a null name and an upper-case .MOV ending fail.
    const std::vector<Case> cases = {
        {480, "a.jpg", true},    {0, "a.jpg", true},          {QVariant(), "a.jpg", false},
        {null, "a.jpg", false},  {480, null, false},          {480, "clip.MOV", false},
        {480, "clip.mov", true}, {480, "clip.MOV.jpg", true}, {480, "", true},
    };
    for (const Case& c : cases) {
        Image image;
        image.setHeight(c.height);
        image.setFileName(c.fileName);
        EXPECT_EQ(SimilarityPass::hashable(image), c.hashable)
            << c.height.toString().toStdString() << " " << c.fileName.toString().toStdString();
    }
}

}  // namespace
}  // namespace zul
