// The fixture of the player tests that open sessions of their own: each
// session is written into a folder "s<n>" of a private folder and opened by a
// player on the fakes, its first save awaited.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QTemporaryDir>
#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

class SessionPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::filesystem::path folder(const std::string& name) const
    {
        return std::filesystem::path(dir.path().toStdString()) / name;
    }
    // The folder of the n-th session opened.
    std::filesystem::path sessionFolder(int n) const { return folder("s" + std::to_string(n)); }

    // What the players are made with; the fakes' services unless a test adds its own.
    virtual TimelinePlayerServices services() { return fakes.services(); }

    // A player on a new session of `spec` in a folder of its own.
    std::unique_ptr<TimelinePlayer> open(const SessionSpec& spec)
    {
        ++m_sessions;
        writeSession(sessionFolder(m_sessions), spec);
        return reopen();
    }
    // A new player on the last session folder, as a new editor window gets.
    std::unique_ptr<TimelinePlayer> reopen()
    {
        auto player = std::make_unique<TimelinePlayer>(services());
        QCoro::waitFor(player->loadSession(sessionFolder(m_sessions)));
        player->waitForSaves();
        return player;
    }

    TestHome home;
    QTemporaryDir dir;
    TestServices fakes;
    int m_sessions = 0;
};
