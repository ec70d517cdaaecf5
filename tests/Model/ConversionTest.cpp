/*
 * Checks how an EditState turns annotations and subtitles, timed in the source recording, into
 * items timed on the edited timeline. The kept regions are laid end to end, so { 0, 5 } and { 8,
 * 12 } fill 0 to 5 and 5 to 9, and source time 8 lands on 5. The two kinds treat the edges
 * differently: annotations map both ends and may run past the regions, while subtitles are cut at
 * the end of the region they start in. Both get defaults for styling that is not set.
 */
#include <gtest/gtest.h>

#include "Model/EditState.h"
#include "ModelTestSupport.h"

namespace {
// Sets just the id, shape and times, so the styling stays unset and the defaults can be seen.
Annotation annotation(double start, double end)
{
    Annotation a;
    a.id = Uuid::random();
    a.shape = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.2, 0.2 });
    a.sourceStart = start;
    a.sourceEnd = end;
    return a;
}

Subtitle subtitle(double start, double end)
{
    Subtitle s;
    s.id = Uuid::random();
    s.sourceStart = start;
    s.sourceEnd = end;
    s.text = "Hello";
    return s;
}
} // namespace

TEST(ConversionTest, AnnotationDefaults)
{
    const auto converted = withRegions({ { 0, 10 } }).timelineAnnotations({ annotation(1, 2) });
    // Stops the test here if nothing was converted, before the first element is read.
    ASSERT_EQ(converted.size(), 1u);
    const TimelineAnnotation& a = converted[0];
    EXPECT_EQ(a.strokeWidth, 10);
    EXPECT_EQ(a.color, (AnnotationColor { 1.0, 0.6, 0.0, 1.0 }));
    EXPECT_EQ(a.fontSize, 48);
    EXPECT_EQ(a.fontFamily, "");
    EXPECT_FALSE(a.text);
    EXPECT_FALSE(a.backgroundColor);
    EXPECT_EQ(a.textAlignment, AnnotationTextAlignment::center);
    EXPECT_EQ(a.verticalAlignment, AnnotationVerticalAlignment::middle);
    EXPECT_EQ(a.textCornerRadius, 0);
    EXPECT_FALSE(a.blurFill);

    // Values that are set must win over the defaults, and the id and shape must come through
    // unchanged.
    Annotation styled = annotation(1, 2);
    styled.strokeWidth = 3;
    styled.text = "Note";
    styled.fontFamily = "Georgia";
    styled.backgroundColor = AnnotationColor { 0, 0, 0, 1 };
    styled.verticalAlignment = AnnotationVerticalAlignment::top;
    // Copies the element, because the vector it comes from is gone at the end of the statement.
    const TimelineAnnotation kept = withRegions({ { 0, 10 } }).timelineAnnotations({ styled })[0];
    EXPECT_EQ(kept.strokeWidth, 3);
    EXPECT_EQ(kept.text, "Note");
    EXPECT_EQ(kept.fontFamily, "Georgia");
    EXPECT_EQ(kept.backgroundColor, (AnnotationColor { 0, 0, 0, 1 }));
    EXPECT_EQ(kept.verticalAlignment, AnnotationVerticalAlignment::top);
    EXPECT_EQ(kept.shape, styled.shape);
    EXPECT_EQ(kept.id, styled.id);
}

TEST(ConversionTest, AnnotationsUseTheExtrapolatingMapping)
{
    // The gap from 5 to 8 has no place on the timeline, and times after it move back by 3.
    const EditState cut = withRegions({ { 0, 5 }, { 8, 12 } });
    const auto converted
        = cut.timelineAnnotations({ annotation(3, 10), annotation(3, 6), annotation(12, 14), annotation(6, 9) });
    // Two of the four survive: 3 to 6 ends in the gap and 6 to 9 starts in it. 3 to 10 becomes 3
    // to 7, and 12 to 14 runs on past the last region as 9 to 11.
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0].start, 3);
    EXPECT_EQ(converted[0].end, 7);
    EXPECT_EQ(converted[1].start, 9);
    EXPECT_EQ(converted[1].end, 11);

    // Times before the first region extrapolate too: with the region starting at 2, source time 1
    // becomes -1.
    const auto early = withRegions({ { 2, 5 } }).timelineAnnotations({ annotation(1, 3) });
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].start, -1);
    EXPECT_EQ(early[0].end, 1);
    EXPECT_TRUE(EditState {}.timelineAnnotations({ annotation(1, 3) }).empty());
}

TEST(ConversionTest, SubtitleDefaultsAndVerticalPosition)
{
    const EditState whole = withRegions({ { 0, 10 } });
    const TimelineSubtitle plain = whole.timelineSubtitles({ subtitle(1, 2) })[0];
    EXPECT_EQ(plain.fontSize, 72);
    EXPECT_EQ(plain.fontFamily, "");
    EXPECT_EQ(plain.textColor, (AnnotationColor { 1, 1, 1, 1 }));
    EXPECT_EQ(plain.backgroundColor, (AnnotationColor { 0, 0, 0, 0.6 }));
    EXPECT_EQ(plain.position, SubtitlePosition::bottomCenter);
    EXPECT_EQ(plain.verticalPosition, 1.0);
    EXPECT_FALSE(plain.words);
    EXPECT_FALSE(plain.highlightEnabled);
    EXPECT_EQ(plain.highlightColor, (AnnotationColor { 1, 1, 1, 1 }));
    EXPECT_EQ(plain.text, "Hello");

    // Without a vertical position of its own, a subtitle takes it from its named position. An
    // explicit 0.8 overrides all three.
    const std::pair<SubtitlePosition, double> positions[] = { { SubtitlePosition::topCenter, 0.0 },
        { SubtitlePosition::center, 0.5 }, { SubtitlePosition::bottomCenter, 1.0 } };
    for (const auto& [position, vertical] : positions) {
        Subtitle s = subtitle(1, 2);
        s.position = position;
        EXPECT_EQ(whole.timelineSubtitles({ s })[0].verticalPosition, vertical);
        s.verticalPosition = 0.8;
        EXPECT_EQ(whole.timelineSubtitles({ s })[0].verticalPosition, 0.8);
    }
}

TEST(ConversionTest, SubtitlesAreClippedToTheRegionOfTheirStart)
{
    const EditState cut = withRegions({ { 0, 5 }, { 8, 12 } });
    const auto converted
        = cut.timelineSubtitles({ subtitle(4, 9), subtitle(6, 7), subtitle(8, 10), subtitle(9, 20), subtitle(4, 3) });
    // 6 to 7 is dropped because it starts in the gap. 4 to 9 stops at the region end 5, 9 to 20
    // stops at 12, which is 9 on the timeline, and the reversed 4 to 3 collapses to an empty span
    // at 4.
    ASSERT_EQ(converted.size(), 4u);
    const std::pair<double, double> spans[] = { { 4, 5 }, { 5, 7 }, { 6, 9 }, { 4, 4 } };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(converted[i].start, spans[i].first) << i;
        EXPECT_EQ(converted[i].end, spans[i].second) << i;
    }

    Subtitle worded = subtitle(4, 9);
    // Words are mapped one by one, not clipped to the subtitle. "two" falls in the gap and is
    // dropped, while "three" becomes 5.5 to 6 although the subtitle itself ends at 5.
    worded.words = std::vector<SubtitleWord> { { "one", 4, 4.5 }, { "two", 6, 6.5 }, { "three", 8.5, 9 } };
    const TimelineSubtitle withWords = cut.timelineSubtitles({ worded })[0];
    EXPECT_EQ(withWords.start, 4);
    EXPECT_EQ(withWords.end, 5);
    ASSERT_TRUE(withWords.words);
    ASSERT_EQ(withWords.words->size(), 2u);
    EXPECT_EQ((*withWords.words)[0], (TimelineSubtitleWord { "one", 4, 4.5 }));
    EXPECT_EQ((*withWords.words)[1], (TimelineSubtitleWord { "three", 5.5, 6 }));

    Subtitle emptyWords = subtitle(1, 2);
    // An empty word list stays an empty list and is not turned into an absent one.
    emptyWords.words = std::vector<SubtitleWord> {};
    EXPECT_EQ(cut.timelineSubtitles({ emptyWords })[0].words, std::vector<TimelineSubtitleWord> {});
    EXPECT_TRUE(EditState {}.timelineSubtitles({ subtitle(1, 2) }).empty());
}
