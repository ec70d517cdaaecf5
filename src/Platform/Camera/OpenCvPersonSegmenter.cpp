// OpenCV headers stay in this file: they must never meet PocketSphinx's in
// one translation unit (their integer typedefs clash).
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "Platform/Camera/OpenCvPersonSegmenter.h"

namespace {

// A face is looked for again at sizes within this factor of its last size:
// about two steps of the search's 1.15 scale ladder either way, enough for a
// person leaning in or back between two mask frames.
constexpr double kNearSizeFactor = 1.4;

// A picture is unchanged when no 8 x 8 block's mean moved by more than this
// many levels in any channel, and its face by no more than a sixteenth of the
// face's width (the search's own jitter).
constexpr int kStillBlock = 8;
constexpr double kStillLevels = 3;

// The face search's scale ladder: each size of face looked for is this much
// larger than the one before. A face shows as several hits at neighbouring
// places and sizes; hits with fewer than kNeighbours others around them
// (within kGroupEps of their size) are dropped.
constexpr double kScaleStep = 1.15;
constexpr int kNeighbours = 4;
constexpr double kGroupEps = 0.2;
// After this many pictures searched only where they changed, the next one is
// searched whole: a change too slow to pass the block test in any one picture
// (light coming up on a person sitting still) is then seen within a second.
constexpr int kChangeSearchesInARow = 30;

// The means of the picture's kStillBlock x kStillBlock blocks, each channel.
cv::Mat blockMeans(const cv::Mat& picture)
{
    cv::Mat means;
    cv::resize(picture, means,
        cv::Size(std::max(1, picture.cols / kStillBlock), std::max(1, picture.rows / kStillBlock)), 0, 0,
        cv::INTER_AREA);
    return means;
}

// The part of a width x height picture whose block means moved by more than
// the still-picture tolerance; none when nothing did.
std::optional<OpenCvPersonSegmenter::FaceBox> changedRegion(
    const cv::Mat& before, const cv::Mat& after, int width, int height)
{
    cv::Mat changed;
    cv::absdiff(before, after, changed);
    cv::threshold(changed, changed, kStillLevels, 255, cv::THRESH_BINARY);
    std::vector<cv::Point> blocks;
    cv::findNonZero(changed, blocks);
    if (blocks.empty())
        return std::nullopt;
    const cv::Rect box = cv::boundingRect(blocks);
    // A block of the means covers width / columns pixels across (not always
    // a whole number): its edges are rounded outwards.
    const double across = double(width) / changed.cols, down = double(height) / changed.rows;
    const int left = int(std::floor(box.x * across)), top = int(std::floor(box.y * down));
    const int right = std::min(width, int(std::ceil((box.x + box.width) * across)));
    const int bottom = std::min(height, int(std::ceil((box.y + box.height) * down)));
    return OpenCvPersonSegmenter::FaceBox { left, top, right - left, bottom - top };
}

bool sameFace(const OpenCvPersonSegmenter::FaceBox& a, const OpenCvPersonSegmenter::FaceBox& b)
{
    const int tolerance = std::max(2, a.width / 16);
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance
        && std::abs(a.width - b.width) <= tolerance && std::abs(a.height - b.height) <= tolerance;
}

} // namespace

struct OpenCvPersonSegmenter::LastEstimate {
    FaceBox face;
    cv::Mat blockMeans;
    SegmentationMask mask;
};

struct OpenCvPersonSegmenter::LastEmptyPicture {
    cv::Mat grayBlockMeans;
    int changeSearches = 0; // pictures searched only where they changed since the last whole search
};

OpenCvPersonSegmenter::FaceDetector OpenCvPersonSegmenter::cascadeFaceDetector()
{
    auto cascade = std::make_shared<cv::CascadeClassifier>();
    if (!cascade->load(NORVELLA_FACE_CASCADE))
        return {};
    return [cascade](
               const uint8_t* gray, int width, int height, int bytesPerRow, const std::vector<FaceSearch>& searches) {
        const cv::Mat picture(height, width, CV_8UC1, const_cast<uint8_t*>(gray), size_t(bytesPerRow));
        // Every search's hits first, then grouped together: a face whose hits
        // fall into two searches is found as if by one.
        std::vector<cv::Rect> hits;
        for (const FaceSearch& search : searches) {
            const cv::Rect region(search.region.x, search.region.y, search.region.width, search.region.height);
            std::vector<cv::Rect> found;
            cascade->detectMultiScale(picture(region), found, kScaleStep, 0, 0,
                cv::Size(search.minimumSize, search.minimumSize), cv::Size(search.maximumSize, search.maximumSize));
            for (const cv::Rect& hit : found)
                hits.push_back(hit + region.tl());
        }
        cv::groupRectangles(hits, kNeighbours, kGroupEps);
        std::vector<FaceBox> faces;
        faces.reserve(hits.size());
        for (const cv::Rect& face : hits)
            faces.push_back({ face.x, face.y, face.width, face.height });
        return faces;
    };
}

std::unique_ptr<OpenCvPersonSegmenter> OpenCvPersonSegmenter::create()
{
    return createWithDetector(cascadeFaceDetector());
}

std::unique_ptr<OpenCvPersonSegmenter> OpenCvPersonSegmenter::createWithDetector(FaceDetector detector)
{
    if (!detector)
        return nullptr;
    return std::unique_ptr<OpenCvPersonSegmenter>(new OpenCvPersonSegmenter(std::move(detector)));
}

OpenCvPersonSegmenter::OpenCvPersonSegmenter(FaceDetector detector)
    : m_detect(std::move(detector))
{
}

OpenCvPersonSegmenter::~OpenCvPersonSegmenter() = default;

OpenCvPersonSegmenter::FaceSearch OpenCvPersonSegmenter::wholePictureSearch(int width, int height)
{
    return { { 0, 0, width, height }, std::max(12, std::min(width, height) / 12), 0 };
}

std::optional<OpenCvPersonSegmenter::FaceSearch> OpenCvPersonSegmenter::searchNear(
    const FaceBox& lastFace, int width, int height)
{
    if (lastFace.width <= 0 || lastFace.height <= 0 || width <= 0 || height <= 0)
        return std::nullopt;
    // 64-bit: a box from elsewhere may lie far outside the picture.
    const int64_t left = std::max<int64_t>(0, int64_t(lastFace.x) - lastFace.width);
    const int64_t top = std::max<int64_t>(0, int64_t(lastFace.y) - lastFace.height);
    const int64_t right = std::min<int64_t>(width, int64_t(lastFace.x) + 2 * int64_t(lastFace.width));
    const int64_t bottom = std::min<int64_t>(height, int64_t(lastFace.y) + 2 * int64_t(lastFace.height));
    const FaceSearch whole = wholePictureSearch(width, height);
    const int size = std::max(lastFace.width, lastFace.height);
    const int minimumSize = std::max(whole.minimumSize, int(size / kNearSizeFactor));
    const int maximumSize = int(std::ceil(size * kNearSizeFactor));
    if (maximumSize < minimumSize || right - left < minimumSize || bottom - top < minimumSize)
        return std::nullopt;
    return FaceSearch { { int(left), int(top), int(right - left), int(bottom - top) }, minimumSize, maximumSize };
}

std::vector<OpenCvPersonSegmenter::FaceSearch> OpenCvPersonSegmenter::searchesOfChange(
    const FaceBox& changed, int width, int height)
{
    std::vector<FaceSearch> searches;
    const FaceSearch whole = wholePictureSearch(width, height);
    const int64_t left = std::clamp<int64_t>(changed.x, 0, width);
    const int64_t top = std::clamp<int64_t>(changed.y, 0, height);
    const int64_t right = std::clamp<int64_t>(int64_t(changed.x) + changed.width, 0, width);
    const int64_t bottom = std::clamp<int64_t>(int64_t(changed.y) + changed.height, 0, height);
    if (right <= left || bottom <= top)
        return searches;
    // One search per step of the scale ladder, each over the change grown by
    // its largest face and a quarter more for the neighbouring hits.
    for (int minimumSize = whole.minimumSize;;) {
        const int maximumSize = std::max(minimumSize, int(std::ceil(minimumSize * kScaleStep)) - 1);
        const int64_t grow = maximumSize + maximumSize / 4;
        const int64_t regionLeft = std::max<int64_t>(0, left - grow);
        const int64_t regionTop = std::max<int64_t>(0, top - grow);
        const int64_t regionRight = std::min<int64_t>(width, right + grow);
        const int64_t regionBottom = std::min<int64_t>(height, bottom + grow);
        if (regionRight - regionLeft == width && regionBottom - regionTop == height) {
            // From here on every search would cover the whole picture.
            searches.push_back({ whole.region, minimumSize, 0 });
            break;
        }
        searches.push_back(
            { { int(regionLeft), int(regionTop), int(regionRight - regionLeft), int(regionBottom - regionTop) },
                minimumSize, maximumSize });
        if (maximumSize >= std::min(width, height))
            break;
        minimumSize = maximumSize + 1;
    }
    return searches;
}

std::vector<OpenCvPersonSegmenter::FaceBox> OpenCvPersonSegmenter::findFaces(
    const uint8_t* gray, int width, int height, int bytesPerRow, const cv::Mat& grayBlockMeans)
{
    const auto search
        = [&](const std::vector<FaceSearch>& searches) { return m_detect(gray, width, height, bytesPerRow, searches); };
    if (m_lastFace) {
        if (const std::optional<FaceSearch> near = searchNear(*m_lastFace, width, height)) {
            std::vector<FaceBox> faces = search({ *near });
            if (!faces.empty())
                return faces;
        }
    } else if (m_lastEmpty && m_lastEmpty->grayBlockMeans.size() == grayBlockMeans.size()
        && m_lastEmpty->changeSearches < kChangeSearchesInARow) {
        // The last picture had no face: one can have come only where this
        // picture differs from it.
        std::vector<FaceBox> faces;
        if (const std::optional<FaceBox> changed
            = changedRegion(m_lastEmpty->grayBlockMeans, grayBlockMeans, width, height))
            faces = search(searchesOfChange(*changed, width, height));
        if (faces.empty()) {
            m_lastEmpty->grayBlockMeans = grayBlockMeans;
            ++m_lastEmpty->changeSearches;
        } else {
            m_lastEmpty.reset();
        }
        return faces;
    }
    std::vector<FaceBox> faces = search({ wholePictureSearch(width, height) });
    if (faces.empty())
        m_lastEmpty.reset(new LastEmptyPicture { grayBlockMeans, 0 });
    else
        m_lastEmpty.reset();
    return faces;
}

std::expected<std::optional<SegmentationMask>, SegmentationError> OpenCvPersonSegmenter::segment(
    const uint8_t* bgra, int width, int height, int bytesPerRow)
{
    if (!bgra || width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return std::unexpected(SegmentationError { "bad picture geometry" });
    try {
        const cv::Mat picture(height, width, CV_8UC4, const_cast<uint8_t*>(bgra), size_t(bytesPerRow));
        m_gray.resize(size_t(width) * height);
        cv::Mat gray(height, width, CV_8UC1, m_gray.data());
        cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
        const cv::Mat grayBlockMeans = blockMeans(gray);
        cv::equalizeHist(gray, gray);

        const std::vector<FaceBox> found = findFaces(m_gray.data(), width, height, width, grayBlockMeans);
        // Whatever happens below, only a face that made a mask is looked for
        // near its place next time.
        m_lastFace.reset();
        if (found.empty()) {
            m_lastEstimate.reset();
            return std::optional<SegmentationMask>();
        }
        const FaceBox face = *std::max_element(found.begin(), found.end(), [](const FaceBox& a, const FaceBox& b) {
            return int64_t(a.width) * a.height < int64_t(b.width) * b.height;
        });
        cv::Mat pictureBlockMeans = blockMeans(picture);
        if (m_lastEstimate && m_lastEstimate->blockMeans.size() == pictureBlockMeans.size()
            && sameFace(m_lastEstimate->face, face)) {
            cv::Mat difference;
            cv::absdiff(pictureBlockMeans, m_lastEstimate->blockMeans, difference);
            // The middle of the face is person whatever it does: eyes and a
            // mouth moving there do not move the outline.
            const cv::Rect core
                = cv::Rect((face.x + face.width / 6) / kStillBlock, (face.y + face.height / 6) / kStillBlock,
                      face.width * 2 / 3 / kStillBlock, face.height * 2 / 3 / kStillBlock)
                & cv::Rect(0, 0, difference.cols, difference.rows);
            if (!core.empty())
                difference(core).setTo(cv::Scalar::all(0));
            if (cv::norm(difference, cv::NORM_INF) <= kStillLevels) {
                m_lastFace = face;
                return std::optional<SegmentationMask>(m_lastEstimate->mask);
            }
        }
        m_lastEstimate.reset();
        auto mask = segmentAroundFace(bgra, width, height, bytesPerRow, face.x, face.y, face.width, face.height);
        if (!mask)
            return std::unexpected(mask.error());
        ++m_estimatesMade;
        m_lastFace = face;
        m_lastEstimate.reset(new LastEstimate { face, std::move(pictureBlockMeans), *mask });
        return std::optional<SegmentationMask>(std::move(*mask));
    } catch (const cv::Exception& error) {
        m_lastFace.reset();
        m_lastEstimate.reset();
        m_lastEmpty.reset();
        return std::unexpected(SegmentationError { error.what() });
    }
}

std::expected<SegmentationMask, SegmentationError> OpenCvPersonSegmenter::segmentAroundFace(
    const uint8_t* bgra, int width, int height, int bytesPerRow, int faceX, int faceY, int faceWidth, int faceHeight)
{
    if (!bgra || width <= 0 || height <= 0 || bytesPerRow < width * 4 || faceWidth <= 0 || faceHeight <= 0)
        return std::unexpected(SegmentationError { "bad picture geometry" });
    try {
        const cv::Mat picture(height, width, CV_8UC4, const_cast<uint8_t*>(bgra), size_t(bytesPerRow));
        cv::Mat full;
        cv::cvtColor(picture, full, cv::COLOR_BGRA2BGR);
        // GrabCut's cost grows with the pixel count; the person's outline is
        // found at half size (at most 240 pixels wide) and scaled back up.
        const double scale = std::min(1.0, 240.0 / width);
        cv::Mat bgr;
        if (scale < 1.0)
            cv::resize(full, bgr, cv::Size(), scale, scale, cv::INTER_AREA);
        else
            bgr = full;
        const int fullWidth = width, fullHeight = height;
        width = bgr.cols;
        height = bgr.rows;
        const cv::Rect face(int(faceX * scale), int(faceY * scale), std::max(1, int(faceWidth * scale)),
            std::max(1, int(faceHeight * scale)));
        // The prior: head (the face grown to take in hair and chin) and the
        // shoulders and torso below it, reaching the bottom of the picture.
        cv::Mat labels(height, width, CV_8UC1, cv::Scalar(cv::GC_BGD));
        const cv::Point headCentre(face.x + face.width / 2, face.y + face.height / 2);
        const cv::Size headAxes(int(face.width * 0.75), int(face.height * 0.95));
        const int torsoTop = face.y + int(face.height * 1.1);
        const int torsoHalfWidth = int(face.width * 1.6);
        std::vector<cv::Point> torso {
            { headCentre.x - face.width / 2, face.y + face.height },
            { headCentre.x + face.width / 2, face.y + face.height },
            { headCentre.x + torsoHalfWidth, torsoTop + face.height },
            { headCentre.x + torsoHalfWidth, height },
            { headCentre.x - torsoHalfWidth, height },
            { headCentre.x - torsoHalfWidth, torsoTop + face.height },
        };
        // Probably person around the estimate, surely person at its core.
        cv::ellipse(labels, headCentre, headAxes + cv::Size(face.width / 4, face.height / 4), 0, 0, 360,
            cv::Scalar(cv::GC_PR_FGD), cv::FILLED);
        cv::fillConvexPoly(labels, torso, cv::Scalar(cv::GC_PR_FGD));
        cv::ellipse(labels, headCentre, cv::Size(face.width / 3, face.height / 2), 0, 0, 360, cv::Scalar(cv::GC_FGD),
            cv::FILLED);
        // GrabCut needs both kinds of pixel; a face that fills the picture
        // leaves no background to learn from, and the estimate stands as it is.
        if (cv::countNonZero(labels == cv::GC_BGD) > 0) {
            cv::Mat background, foreground;
            cv::grabCut(bgr, labels, cv::Rect(), background, foreground, 2, cv::GC_INIT_WITH_MASK);
        }

        const cv::Mat person = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
        cv::Mat soft;
        cv::resize(person, soft, cv::Size(fullWidth, fullHeight), 0, 0, cv::INTER_LINEAR);
        const int feather = std::max(3, (std::min(fullWidth, fullHeight) / 60) | 1);
        cv::GaussianBlur(soft, soft, cv::Size(feather, feather), 0);

        SegmentationMask mask;
        mask.width = fullWidth;
        mask.height = fullHeight;
        mask.values.assign(soft.begin<uint8_t>(), soft.end<uint8_t>());
        return mask;
    } catch (const cv::Exception& error) {
        return std::unexpected(SegmentationError { error.what() });
    }
}
