/*
 * Keeps one decoded image keyed by its path; a failed read is kept as a null image.
 */
#include <QImageReader>

#include "Compositor/BackgroundImageCache.h"
#include "Platform/System/Log.h"

const QImage* BackgroundImageCache::image(const std::string& path)
{
    if (m_path != path) {
        // Stored before reading, so a path that fails also matches next time and is not retried.
        m_path = path;
        QImageReader reader(QString::fromStdString(path));
        reader.setAutoTransform(true);
        m_image = reader.read();
        if (m_image.isNull())
            qCCritical(Log::compositor(), "Cannot read background image %s: %s", path.c_str(),
                qUtf8Printable(reader.errorString()));
        else
            m_image = m_image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ++m_generation;
    }
    return m_image.isNull() ? nullptr : &m_image;
}
