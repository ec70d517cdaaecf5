// Helpers of the asset tests: the errors of the "Export" log category caught
// while a test runs, and small real assets for the fake service to serve.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QString>

#include "Support/LogCapture.h"

// A 50 ms 16-bit mono WAV at 44.1 kHz: a tone of `frequency` (each value a
// different file).
inline QByteArray wavBytes(double frequency = 440)
{
    const int rate = 44100;
    const int frames = rate / 20;
    QByteArray bytes;
    const auto put = [&](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    bytes.append("RIFF");
    put(36 + frames * 2, 4);
    bytes.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes.append("data");
    put(frames * 2, 4);
    for (int i = 0; i < frames; ++i)
        put(quint16(qint16(std::lround(8000 * std::sin(2 * M_PI * frequency * i / rate)))), 2);
    return bytes;
}

// A PNG of one colour, 8 by 8 unless told.
inline QByteArray pngBytes(QColor color = Qt::red, QSize size = QSize(8, 8))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a web server sends in place of a missing file.
inline QByteArray htmlPage()
{
    return "<!DOCTYPE html><html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";
}

// The errors of the "Export" category `log` has seen.
inline std::vector<std::string> exportErrors(const LogCapture& log)
{
    return log.textStrings(QStringLiteral("digital.zarne.norvella.Export"), QtCriticalMsg);
}
