#pragma once

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Cameras.h"

namespace vyra {

// The grid a camera's picture is divided into for the mask and for what the detector shows:
// cells of 20 x 20 pixels of the 320 x 240 picture, numbered row by row from the top left.
inline constexpr int kMotionGridColumns = 16;
inline constexpr int kMotionGridRows = 12;
inline constexpr int kMotionGridCells = kMotionGridColumns * kMotionGridRows;
inline constexpr int kMotionCellSize = kFrameWidth / kMotionGridColumns;
using MotionCells = std::bitset<kMotionGridCells>;

// How readily a camera sees motion, as its owner sets it: 1 only large, clear movement, 10 the
// smallest change above the picture's noise.
inline constexpr int kLeastSensitive = 1;
inline constexpr int kMostSensitive = 10;
inline constexpr int kDefaultSensitivity = 5;

// A rectangle of the 320 x 240 picture, in its pixels; empty when width or height is 0.
struct PictureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// What one picture showed.
struct MotionVerdict {
    bool motion = false;     // something moved in the picture, outside the mask
    bool relearned = false;  // most of the picture changed at once: the background starts again
    double strength = 0;     // the share of the unmasked picture that moved, 0 to 1
    PictureArea area;        // around what moved
    MotionCells cells;       // the grid cells in which something moved
};

// One camera's motion detector. It compares the brightness of each picture, at a reduced size,
// with a background that follows the scene slowly and with the noise it learnt from quiet
// pictures; specks below a minimum connected area are dropped. Not thread-safe: one thread
// feeds it.
class MotionDetector {
public:
    using Clock = std::chrono::steady_clock;

    MotionDetector();

    // kLeastSensitive to kMostSensitive; values outside are brought within.
    void SetSensitivity(int sensitivity);
    int Sensitivity() const { return m_sensitivity; }
    // Cells whose movement is ignored.
    void SetMask(const MotionCells& mask);
    const MotionCells& Mask() const { return m_mask; }

    // A 320 x 240 picture of 3 bytes a pixel (blue, green, red), taken at `when`. The background
    // adapts by time, so that the camera's rate does not change how fast a parked car becomes
    // part of the scene.
    MotionVerdict Feed(const std::uint8_t* bgr, Clock::time_point when);
    // Forgets the scene: the next pictures are learnt as background (after a source restarts).
    void Reset();

    // The reduced picture: the mean brightness of blocks of 4 x 4 pixels.
    static constexpr int kBlockSize = 4;
    static constexpr int kMapWidth = kFrameWidth / kBlockSize;
    static constexpr int kMapHeight = kFrameHeight / kBlockSize;
    static constexpr int kMapSize = kMapWidth * kMapHeight;

private:
    void Reduce(const std::uint8_t* bgr);
    void Learn(float rate, bool noise);
    double BrightnessGain() const;
    // Marks the changed blocks; the share of the unmasked blocks that changed.
    double MarkChanged(float gain);
    // Drops the changed areas smaller than the minimum and fills the verdict with the rest.
    void KeepAreas(MotionVerdict& verdict);
    void Adapt(float gain, Clock::duration elapsed);

    int m_sensitivity = kDefaultSensitivity;
    MotionCells m_mask;
    bool m_learnt = false;
    Clock::time_point m_last{};
    Clock::time_point m_learningUntil{};
    bool m_learningNoise = true;
    int m_unmaskedBlocks = kMapSize;
    std::vector<float> m_brightness;  // this picture, 0 to 255
    std::vector<float> m_background;
    std::vector<float> m_noise;  // mean deviation from the background when quiet
    std::vector<std::uint8_t> m_masked;
    std::vector<std::uint8_t> m_changed;  // 1 changed, 2 changed and part of a kept area
    std::vector<int> m_pending;           // the blocks an area's search has still to visit
    std::vector<std::uint16_t> m_rowSums;
};

// Turns a camera's verdicts into events: an event starts after motion in kStartPictures
// consecutive pictures and ends after a quiet gap with no motion at all, so that one person
// walking through the picture is one event.
class MotionEventTracker {
public:
    using Time = std::chrono::system_clock::time_point;
    static constexpr int kStartPictures = 3;
    static constexpr std::chrono::seconds kQuietGap{10};

    enum class Change { None, Started, Ended };

    explicit MotionEventTracker(std::chrono::milliseconds quietGap = kQuietGap,
                                int startPictures = kStartPictures);

    // The verdict of a picture taken at `when`.
    Change Feed(const MotionVerdict& verdict, Time when);
    // Without pictures (the camera stopped or lost its signal) an open event ends now.
    Change Finish(Time when);
    bool Active() const { return m_active; }
    // While active: when the event started, its strongest picture's strength and area.
    Time Started() const { return m_started; }
    double PeakStrength() const { return m_peak; }
    const PictureArea& PeakArea() const { return m_peakArea; }
    // The last picture was the event's strongest yet (take its snapshot now).
    bool PeakIsNew() const { return m_peakIsNew; }

private:
    std::chrono::milliseconds m_quietGap;
    int m_startPictures;
    int m_motionRun = 0;
    Time m_runStarted{};
    bool m_active = false;
    bool m_peakIsNew = false;
    Time m_started{};
    Time m_lastMotion{};
    double m_peak = 0;
    PictureArea m_peakArea;
};

}  // namespace vyra
