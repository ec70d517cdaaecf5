// A DesktopPicture for tests: a picture path per screen name, or one for all.
// It does not look at the disk.
#pragma once

#include <map>

#include "Platform/System/DesktopPicture.h"

class FakeDesktopPicture final : public DesktopPicture {
public:
    std::optional<QString> picturePath(const QString& screenName) const override
    {
        ++m_lookups;
        if (auto it = m_pictures.find(screenName); it != m_pictures.end())
            return it->second;
        return m_everyScreen;
    }

    void setPicture(const QString& screenName, const QString& path) { m_pictures[screenName] = path; }
    void setPictureForEveryScreen(std::optional<QString> path) { m_everyScreen = std::move(path); }
    int lookups() const { return m_lookups; }

private:
    std::map<QString, QString> m_pictures;
    std::optional<QString> m_everyScreen;
    mutable int m_lookups = 0;
};
