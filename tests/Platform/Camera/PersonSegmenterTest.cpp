#include <algorithm>
#include <climits>
#include <iterator>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Platform/Camera/DrawnPortrait.h"
#include "Platform/Camera/FakePersonSegmenter.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"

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
// The picture with a camera's noise: every colour level moved by up to 6.
QImage withCameraNoise(const QImage& picture, uint32_t seed)
{
    QImage noisy = picture;
    for (int y = 0; y < noisy.height(); ++y) {
        uint8_t* row = noisy.scanLine(y);
        for (int x = 0; x < noisy.width() * 4; ++x) {
            seed = seed * 1664525u + 1013904223u;
            if (x % 4 != 3)
                row[x] = uint8_t(std::clamp(int(row[x]) + int((seed >> 24) % 13) - 6, 0, 255));
        }
    }
    return noisy;
}

// The mean column of the mask's person pixels.
double centre(const SegmentationMask& mask)
{
    double sum = 0, weight = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            sum += double(x) * mask.at(x, y);
            weight += mask.at(x, y);
        }
    return weight > 0 ? sum / weight : -1.0;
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
    auto mask = OpenCvPersonSegmenter::segmentAroundFace(
        picture.constBits(), 480, 270, int(picture.bytesPerLine()), 205, 65, 70, 90);
    ASSERT_TRUE(mask.has_value()) << mask.error().message;
    ASSERT_EQ(mask->width, 480);
    ASSERT_EQ(mask->height, 270);
    EXPECT_EQ(mask->at(240, 110), 255); // the face
    EXPECT_GT(mask->at(240, 250), 200); // the shoulders
    EXPECT_EQ(mask->at(20, 20), 0); // the wall
    EXPECT_EQ(mask->at(460, 250), 0);

    // A face filling the picture leaves no background: the estimate stands.
    auto closeUp = OpenCvPersonSegmenter::segmentAroundFace(
        picture.constBits(), 480, 270, int(picture.bytesPerLine()), -100, -100, 700, 500);
    ASSERT_TRUE(closeUp.has_value());
    EXPECT_EQ(closeUp->at(240, 135), 255);
}

using FaceBox = OpenCvPersonSegmenter::FaceBox;
using FaceSearch = OpenCvPersonSegmenter::FaceSearch;

// Around the last face: grown by its own size on each side, cut to the
// picture, sizes within about 1.4 of its own but never below the whole
// search's smallest (22 for 480 x 270); none when no face could fit.
TEST(OpenCvPersonSegmenter, SearchNearTheLastFace)
{
    EXPECT_EQ(OpenCvPersonSegmenter::wholePictureSearch(480, 270), (FaceSearch { { 0, 0, 480, 270 }, 22, 0 }));
    struct Case {
        FaceBox face;
        int width, height;
        std::optional<FaceSearch> search;
    };
    const Case cases[] = {
        { { 200, 90, 60, 60 }, 480, 270, FaceSearch { { 140, 30, 180, 180 }, 42, 84 } },
        { { 0, 0, 40, 40 }, 480, 270, FaceSearch { { 0, 0, 80, 80 }, 28, 56 } }, // in a corner
        { { 100, 100, 24, 24 }, 480, 270,
            FaceSearch { { 76, 76, 72, 72 }, 22, 34 } }, // small: the whole search's floor
        { { 440, 230, 60, 60 }, 480, 270, FaceSearch { { 380, 170, 100, 100 }, 42, 84 } }, // partly outside
        { { -100, -100, 60, 60 }, 480, 270, std::nullopt }, // 20 x 20 left: too small
        { { 200, 90, 0, 60 }, 480, 270, std::nullopt },
        { { 200, 90, 10, 10 }, 480, 270, std::nullopt }, // far below the smallest face looked for
        { { INT_MAX - 10, 90, 1000, 1000 }, 480, 270, std::nullopt },
        { { 200, 90, 60, 60 }, 0, 270, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face.x << "," << c.face.y << " " << c.face.width << "x" << c.face.height
                                        << " in " << c.width << "x" << c.height);
        EXPECT_EQ(OpenCvPersonSegmenter::searchNear(c.face, c.width, c.height), c.search);
    }
}

// With a scripted detector: the first picture is searched whole; a found face
// is looked for near its place next, the whole picture searched only when
// that finds nothing; after a picture without a face, the same picture again
// is not searched at all.
TEST(OpenCvPersonSegmenter, SearchesNearTheLastFaceFirstAndWholeWhenThatFindsNothing)
{
    std::vector<FaceSearch> searches;
    std::vector<std::vector<FaceBox>> answers;
    auto segmenter = OpenCvPersonSegmenter::createWithDetector(
        [&](const uint8_t* gray, int width, int height, int bytesPerRow, const std::vector<FaceSearch>& call) {
            EXPECT_NE(gray, nullptr);
            EXPECT_EQ(width, 480);
            EXPECT_EQ(height, 270);
            EXPECT_GE(bytesPerRow, 480);
            EXPECT_EQ(call.size(), 1u);
            searches.insert(searches.end(), call.begin(), call.end());
            std::vector<FaceBox> answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.erase(answers.begin());
            }
            return answer;
        });
    ASSERT_NE(segmenter, nullptr);
    const QImage picture = portrait();
    const auto segment = [&] {
        searches.clear();
        auto result = segmenter->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    };
    const FaceSearch whole = OpenCvPersonSegmenter::wholePictureSearch(480, 270);
    const FaceBox first { 205, 65, 70, 70 }, moved { 215, 60, 75, 75 };

    answers = { { { 10, 10, 30, 30 }, first } }; // the largest face wins
    auto mask = segment();
    EXPECT_EQ(searches, std::vector<FaceSearch> { whole });
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->at(240, 100), 255);
    EXPECT_EQ(mask->at(20, 20), 0);

    answers = { { moved } };
    mask = segment();
    EXPECT_EQ(searches, std::vector<FaceSearch> { *OpenCvPersonSegmenter::searchNear(first, 480, 270) });
    ASSERT_TRUE(mask.has_value());

    answers = { {}, { first } }; // lost near its place, found again in the whole picture
    mask = segment();
    EXPECT_EQ(searches, (std::vector<FaceSearch> { *OpenCvPersonSegmenter::searchNear(moved, 480, 270), whole }));
    EXPECT_TRUE(mask.has_value());

    answers = { {}, {} };
    EXPECT_FALSE(segment().has_value());
    EXPECT_EQ(searches.size(), 2u);
    answers = {};
    EXPECT_FALSE(segment().has_value());
    EXPECT_TRUE(searches.empty());
}

// The searches of a change take in every face that overlaps it: each one's
// region holds the change grown by the largest face it looks for (or is the
// whole picture), and their sizes follow on from one another, from the
// smallest face looked for up to faces as large as the picture.
TEST(OpenCvPersonSegmenter, SearchesOfAChangeCoverEveryFaceOverlappingIt)
{
    struct Case {
        FaceBox changed;
        bool small; // the first search covers less than half the picture
    };
    const Case cases[] = {
        { { 300, 40, 24, 24 }, true },
        { { 0, 0, 8, 8 }, true },
        { { 472, 262, 8, 8 }, true },
        { { 200, 100, 80, 70 }, true },
        { { 0, 0, 480, 270 }, false },
        { { -50, -50, 100, 100 }, true },
        { { 100, 0, 8, 270 }, true },
    };
    const FaceSearch whole = OpenCvPersonSegmenter::wholePictureSearch(480, 270);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.changed.x << "," << c.changed.y << " " << c.changed.width << "x"
                                        << c.changed.height);
        const std::vector<FaceSearch> searches = OpenCvPersonSegmenter::searchesOfChange(c.changed, 480, 270);
        ASSERT_FALSE(searches.empty());
        EXPECT_EQ(searches.front().region.width * searches.front().region.height * 2 < 480 * 270, c.small);
        EXPECT_EQ(searches.front().minimumSize, whole.minimumSize);
        const int changedLeft = std::max(0, c.changed.x), changedTop = std::max(0, c.changed.y);
        const int changedRight = std::min(480, c.changed.x + c.changed.width);
        const int changedBottom = std::min(270, c.changed.y + c.changed.height);
        for (size_t i = 0; i < searches.size(); ++i) {
            const FaceSearch& search = searches[i];
            const FaceBox& region = search.region;
            EXPECT_GE(region.x, 0);
            EXPECT_GE(region.y, 0);
            EXPECT_LE(region.x + region.width, 480);
            EXPECT_LE(region.y + region.height, 270);
            if (search.maximumSize == 0) {
                EXPECT_EQ(region, whole.region);
                EXPECT_EQ(i + 1, searches.size());
            } else {
                const int grow = search.maximumSize;
                EXPECT_LE(region.x, std::max(0, changedLeft - grow));
                EXPECT_LE(region.y, std::max(0, changedTop - grow));
                EXPECT_GE(region.x + region.width, std::min(480, changedRight + grow));
                EXPECT_GE(region.y + region.height, std::min(270, changedBottom + grow));
            }
            if (i > 0) {
                EXPECT_EQ(search.minimumSize, searches[i - 1].maximumSize + 1);
            }
            EXPECT_LE(search.maximumSize, search.minimumSize * 115 / 100 + 1); // one step of the scale ladder
        }
        EXPECT_TRUE(searches.back().maximumSize == 0 || searches.back().maximumSize >= 270);
    }
    EXPECT_TRUE(OpenCvPersonSegmenter::searchesOfChange({ 600, 0, 10, 10 }, 480, 270).empty());
    EXPECT_TRUE(OpenCvPersonSegmenter::searchesOfChange({ 10, 10, 0, 10 }, 480, 270).empty());
}

// After a picture without a face the next is searched only where it changed;
// an unchanged one not at all. After 30 such pictures in a row the next is
// searched whole again, and a face found where a picture changed is looked
// for near its place next.
TEST(OpenCvPersonSegmenter, SearchesAPictureWithoutAFaceBeforeOnlyWhereItChanged)
{
    std::vector<FaceSearch> searches;
    std::vector<FaceBox> answer;
    auto segmenter = OpenCvPersonSegmenter::createWithDetector(
        [&](const uint8_t*, int, int, int, const std::vector<FaceSearch>& call) {
            searches.insert(searches.end(), call.begin(), call.end());
            return answer;
        });
    ASSERT_NE(segmenter, nullptr);
    const QImage empty = portrait();
    QImage changed = empty;
    QPainter(&changed).fillRect(QRect(300, 40, 24, 24), Qt::black);
    const QImage noisy = withCameraNoise(empty, 11);
    const auto segment = [&](const QImage& picture) {
        searches.clear();
        auto result = segmenter->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    };
    const FaceSearch whole = OpenCvPersonSegmenter::wholePictureSearch(480, 270);

    EXPECT_FALSE(segment(empty).has_value());
    EXPECT_EQ(searches, std::vector<FaceSearch> { whole });
    EXPECT_FALSE(segment(noisy).has_value()); // camera noise is no change
    EXPECT_TRUE(searches.empty());
    EXPECT_FALSE(segment(changed).has_value());
    ASSERT_FALSE(searches.empty());
    const FaceBox& first = searches.front().region;
    EXPECT_TRUE(first.x <= 300 && first.y <= 40 && first.x + first.width >= 324 && first.y + first.height >= 64);
    EXPECT_LT(first.width * first.height * 2, 480 * 270);
    for (int picture = 3; picture <= 30; ++picture) {
        SCOPED_TRACE(picture);
        EXPECT_FALSE(segment(changed).has_value());
        EXPECT_TRUE(searches.empty());
    }
    EXPECT_FALSE(segment(changed).has_value());
    EXPECT_EQ(searches, std::vector<FaceSearch> { whole });

    const FaceBox face { 195, 50, 90, 90 };
    EXPECT_FALSE(segment(changed).has_value());
    answer = { face };
    EXPECT_TRUE(segment(empty).has_value()); // found where the square went away
    EXPECT_FALSE(searches.empty());
    EXPECT_NE(searches.front(), whole);
    EXPECT_TRUE(segment(empty).has_value());
    EXPECT_EQ(searches, std::vector<FaceSearch> { *OpenCvPersonSegmenter::searchNear(face, 480, 270) });
}

// The real cascade follows a drawn face that moves between pictures: the
// mask of a tracked picture lies where a fresh segmenter puts it, so the
// face found near the last one is placed in whole-picture coordinates.
TEST(OpenCvPersonSegmenter, FollowsAMovingFace)
{
    auto tracking = OpenCvPersonSegmenter::create();
    ASSERT_NE(tracking, nullptr);
    double last = 0;
    for (int shift : { 0, 20, 45, 30 }) {
        SCOPED_TRACE(shift);
        const QImage picture = drawnPortrait(shift);
        auto tracked = tracking->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        auto fresh
            = OpenCvPersonSegmenter::create()->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        ASSERT_TRUE(tracked.has_value() && tracked->has_value());
        ASSERT_TRUE(fresh.has_value() && fresh->has_value());
        const double centreX = centre(**tracked);
        EXPECT_NEAR(centreX, centre(**fresh), 4.0);
        EXPECT_NEAR(centreX, 240 + shift, 15.0);
        if (shift != 0) {
            EXPECT_NE(centreX, last);
        }
        last = centreX;
    }
}

// The real cascade finds a face the moment a person lowers the book they held
// in front of it, though only the part of the picture that changed is
// searched first, and puts the mask where a fresh segmenter does.
TEST(OpenCvPersonSegmenter, FindsAFaceWhereThePictureChanged)
{
    const OpenCvPersonSegmenter::FaceDetector cascade = OpenCvPersonSegmenter::cascadeFaceDetector();
    ASSERT_TRUE(cascade);
    for (int shift : { -100, 0, 80 }) {
        SCOPED_TRACE(shift);
        std::vector<FaceSearch> searches;
        auto segmenter = OpenCvPersonSegmenter::createWithDetector(
            [&](const uint8_t* gray, int width, int height, int bytesPerRow, const std::vector<FaceSearch>& call) {
                searches.insert(searches.end(), call.begin(), call.end());
                return cascade(gray, width, height, bytesPerRow, call);
            });
        const QImage face = drawnPortrait(shift);
        QImage hidden = face;
        QPainter(&hidden).fillRect(QRect(186 + shift, 80, 108, 84), QColor(150, 40, 40));
        for (int picture = 0; picture < 3; ++picture) {
            auto result = segmenter->segment(hidden.constBits(), 480, 270, int(hidden.bytesPerLine()));
            ASSERT_TRUE(result.has_value());
            EXPECT_FALSE(result->has_value());
        }
        searches.clear();
        auto found = segmenter->segment(face.constBits(), 480, 270, int(face.bytesPerLine()));
        ASSERT_FALSE(searches.empty());
        EXPECT_NE(searches.front().region, OpenCvPersonSegmenter::wholePictureSearch(480, 270).region);
        auto fresh = OpenCvPersonSegmenter::create()->segment(face.constBits(), 480, 270, int(face.bytesPerLine()));
        ASSERT_TRUE(fresh.has_value() && fresh->has_value());
        ASSERT_TRUE(found.has_value() && found->has_value());
        EXPECT_NEAR(centre(**found), centre(**fresh), 4.0);
        EXPECT_NEAR(centre(**found), 240 + shift, 15.0);
    }
}

// A picture that has not changed since the last estimate, its face where it
// was, gets that estimate again; camera noise and a mouth moving in the
// middle of the face do not count as a change, while a change anywhere else,
// a moved face and a picture without a face in between do.
TEST(OpenCvPersonSegmenter, AStillPictureGetsItsLastEstimateAgain)
{
    using Face = OpenCvPersonSegmenter::FaceBox;
    std::vector<Face> answer;
    auto segmenter = OpenCvPersonSegmenter::createWithDetector(
        [&](const uint8_t*, int, int, int, const std::vector<OpenCvPersonSegmenter::FaceSearch>&) { return answer; });
    ASSERT_NE(segmenter, nullptr);
    const QImage still = portrait();
    const QImage noisy = withCameraNoise(still, 7);
    QImage talking = still;
    QPainter(&talking).fillRect(QRect(225, 105, 30, 12), QColor(90, 30, 30)); // an open mouth
    QImage changed = still;
    QPainter(&changed).fillRect(QRect(16, 16, 24, 24), Qt::black); // away from the person
    const Face face { 195, 50, 90, 90 };
    const Face jittered { 197, 49, 91, 90 }, moved { 210, 50, 90, 90 };

    struct Step {
        const QImage* picture;
        std::vector<Face> faces;
        int64_t estimates; // made so far
    };
    const Step steps[] = {
        { &still, { face }, 1 },
        { &still, { face }, 1 },
        { &noisy, { jittered }, 1 },
        { &talking, { face }, 1 },
        { &changed, { face }, 2 },
        { &changed, { moved }, 3 },
        { &changed, {}, 3 },
        { &still, { moved }, 4 },
    };
    std::optional<SegmentationMask> first;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        answer = steps[i].faces;
        auto result
            = segmenter->segment(steps[i].picture->constBits(), 480, 270, int(steps[i].picture->bytesPerLine()));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->has_value(), !steps[i].faces.empty());
        EXPECT_EQ(segmenter->estimatesMade(), steps[i].estimates);
        if (i == 0)
            first = *result;
        if (i >= 1 && i <= 3) {
            ASSERT_TRUE(result->has_value());
            EXPECT_EQ((*result)->values, first->values);
        }
    }

    // A picture of another size, the face where it was, is estimated afresh,
    // not compared.
    const QImage smaller = changed.copy(0, 0, 400, 225);
    answer = { moved };
    auto result = segmenter->segment(smaller.constBits(), 400, 225, int(smaller.bytesPerLine()));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(segmenter->estimatesMade(), 5);
}

TEST(FakePersonSegmenter, EllipseNoPersonAndFailuresOnChosenCalls)
{
    FakePersonSegmenter fake;
    fake.noPersonCalls = { 1 };
    fake.failingCalls = { 2 };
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
