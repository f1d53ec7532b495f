// PtyPeer: the far end of a real pseudo-terminal, published as COM n through the test's own
// $QLXKV_PREFIX/dosdevices link, playing a scanner from a script. Each step waits for a
// number of request bytes, then answers with scripted bytes, stays silent, or drops the
// link. Every byte the tool sends is recorded, so a test can compare the exact wire traffic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Bytes of a text, without its terminating zero.
Bytes bytesOf(const std::string& text);
// Concatenation.
Bytes operator+(Bytes a, const Bytes& b);

class PtyPeer {
public:
    struct Step {
        std::size_t expect = 0; // request bytes to wait for before answering
        Bytes reply;            // what to answer; empty is silence
        bool dropLink = false;  // close the pseudo-terminal after the reply
    };

    // Creates the pseudo-terminal and the link prefixDir/dosdevices/com<comNumber>.
    PtyPeer(const std::string& prefixDir, int comNumber);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // Replaces the script and starts playing it; the bytes recorded so far are kept.
    void play(std::vector<Step> steps);
    // Waits until every step has been played (false after timeoutMs), then lets a short
    // quiet time pass so that bytes sent after the last step are recorded too.
    bool finish(int timeoutMs = 10000);
    // Every byte received so far.
    Bytes received();
    // Drops the link, as an unplugged cable or USB device would; returns once the tool's
    // end has noticed.
    void dropLink();
    bool linkDropped() const { return masterFd_ < 0; }
    // The terminal device the tool opens.
    const std::string& slavePath() const { return slavePath_; }

private:
    void run();
    // Closes the terminal for good, its COM link first (with mutex_ held).
    void unplug();
    void readAvailable(int pollMs);

    int masterFd_ = -1;
    std::string linkPath_;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    std::size_t consumed_ = 0; // received bytes that earlier steps have answered
    Bytes received_;
    bool scriptDone_ = true;
};
