#include "Platform/Camera/FakePersonSegmenter.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {
// A plain wall with a person-coloured head and shoulders in the middle.
QImage portrait()
{
    QImage picture(480, 270, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 60));
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 60, 60));
    painter.drawEllipse(QRect(150, 170, 180, 160));
    painter.setBrush(QColor(225, 180, 150));
    painter.drawEllipse(QRect(195, 50, 90, 120));
    return picture;
}
} // namespace

TEST(OpenCvPersonSegmenter, NoFaceMeansNoPersonAndBadPicturesAreErrors)
{
    auto segmenter = OpenCvPersonSegmenter::create();
    ASSERT_NE(segmenter, nullptr);
    QImage wall(480, 270, QImage::Format_RGB32);
    wall.fill(QColor(180, 190, 200));
    auto result = segmenter->segment(wall.constBits(), 480, 270, int(wall.bytesPerLine()));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(segmenter->segment(wall.constBits(), 480, 270, 100).has_value());
    EXPECT_FALSE(segmenter->segment(nullptr, 480, 270, 480 * 4).has_value());
}

TEST(OpenCvPersonSegmenter, EstimateAroundAFaceCoversHeadAndShouldersOnly)
{
    const QImage picture = portrait();
    auto mask = OpenCvPersonSegmenter::segmentAroundFace(picture.constBits(), 480, 270, int(picture.bytesPerLine()),
                                                         205, 65, 70, 90);
    ASSERT_TRUE(mask.has_value()) << mask.error().message;
    ASSERT_EQ(mask->width, 480);
    ASSERT_EQ(mask->height, 270);
    EXPECT_EQ(mask->at(240, 110), 255); // the face
    EXPECT_GT(mask->at(240, 250), 200); // the shoulders
    EXPECT_EQ(mask->at(20, 20), 0);     // the wall
    EXPECT_EQ(mask->at(460, 250), 0);

    // A face filling the picture leaves no background: the estimate stands.
    auto closeUp = OpenCvPersonSegmenter::segmentAroundFace(picture.constBits(), 480, 270,
                                                            int(picture.bytesPerLine()), -100, -100, 700, 500);
    ASSERT_TRUE(closeUp.has_value());
    EXPECT_EQ(closeUp->at(240, 135), 255);
}

TEST(FakePersonSegmenter, EllipseNoPersonAndFailuresOnChosenCalls)
{
    FakePersonSegmenter fake;
    fake.noPersonCalls = {1};
    fake.failingCalls = {2};
    std::vector<uint8_t> picture(64 * 32 * 4, 0);
    auto first = fake.segment(picture.data(), 64, 32, 64 * 4);
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ((*first)->at(32, 16), 255);
    EXPECT_EQ((*first)->at(0, 0), 0);
    auto second = fake.segment(picture.data(), 64, 32, 64 * 4);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_FALSE(fake.segment(picture.data(), 64, 32, 64 * 4).has_value());
    EXPECT_EQ(fake.callCount(), 3);
}
