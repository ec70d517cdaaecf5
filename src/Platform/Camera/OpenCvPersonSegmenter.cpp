// OpenCV headers stay in this file: they must never meet PocketSphinx's in
// one translation unit (their integer typedefs clash).
#include "Platform/Camera/OpenCvPersonSegmenter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

struct OpenCvPersonSegmenter::Detector {
    cv::CascadeClassifier faces;
};

std::unique_ptr<OpenCvPersonSegmenter> OpenCvPersonSegmenter::create()
{
    auto detector = std::make_unique<Detector>();
    if (!detector->faces.load(NORVELLA_FACE_CASCADE))
        return nullptr;
    return std::unique_ptr<OpenCvPersonSegmenter>(new OpenCvPersonSegmenter(std::move(detector)));
}

OpenCvPersonSegmenter::OpenCvPersonSegmenter(std::unique_ptr<Detector> detector)
    : m_detector(std::move(detector))
{
}

OpenCvPersonSegmenter::~OpenCvPersonSegmenter() = default;

std::expected<std::optional<SegmentationMask>, SegmentationError>
OpenCvPersonSegmenter::segment(const uint8_t* bgra, int width, int height, int bytesPerRow)
{
    if (!bgra || width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return std::unexpected(SegmentationError{"bad picture geometry"});
    try {
        const cv::Mat picture(height, width, CV_8UC4, const_cast<uint8_t*>(bgra), size_t(bytesPerRow));
        cv::Mat gray;
        cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
        cv::equalizeHist(gray, gray);

        std::vector<cv::Rect> found;
        const int minimumFace = std::max(12, std::min(width, height) / 12);
        m_detector->faces.detectMultiScale(gray, found, 1.15, 4, 0, cv::Size(minimumFace, minimumFace));
        if (found.empty())
            return std::optional<SegmentationMask>();
        const cv::Rect face = *std::max_element(found.begin(), found.end(),
                                                [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
        auto mask = segmentAroundFace(bgra, width, height, bytesPerRow, face.x, face.y, face.width, face.height);
        if (!mask)
            return std::unexpected(mask.error());
        return std::optional<SegmentationMask>(std::move(*mask));
    } catch (const cv::Exception& error) {
        return std::unexpected(SegmentationError{error.what()});
    }
}

std::expected<SegmentationMask, SegmentationError>
OpenCvPersonSegmenter::segmentAroundFace(const uint8_t* bgra, int width, int height, int bytesPerRow, int faceX,
                                         int faceY, int faceWidth, int faceHeight)
{
    if (!bgra || width <= 0 || height <= 0 || bytesPerRow < width * 4 || faceWidth <= 0 || faceHeight <= 0)
        return std::unexpected(SegmentationError{"bad picture geometry"});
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
            {headCentre.x - face.width / 2, face.y + face.height},
            {headCentre.x + face.width / 2, face.y + face.height},
            {headCentre.x + torsoHalfWidth, torsoTop + face.height},
            {headCentre.x + torsoHalfWidth, height},
            {headCentre.x - torsoHalfWidth, height},
            {headCentre.x - torsoHalfWidth, torsoTop + face.height},
        };
        // Probably person around the estimate, surely person at its core.
        cv::ellipse(labels, headCentre, headAxes + cv::Size(face.width / 4, face.height / 4), 0, 0, 360,
                    cv::Scalar(cv::GC_PR_FGD), cv::FILLED);
        cv::fillConvexPoly(labels, torso, cv::Scalar(cv::GC_PR_FGD));
        cv::ellipse(labels, headCentre, cv::Size(face.width / 3, face.height / 2), 0, 0, 360,
                    cv::Scalar(cv::GC_FGD), cv::FILLED);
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
        return std::unexpected(SegmentationError{error.what()});
    }
}
