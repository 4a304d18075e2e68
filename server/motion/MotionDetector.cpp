#include "server/motion/MotionDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vyra {
namespace {

using Seconds = std::chrono::duration<float>;

// How fast the background follows the scene: where nothing changed, within seconds (light that
// drifts, shadows); where something changed, slowly, so that a passer-by leaves no trace and a
// parked car becomes part of the scene after a minute or two.
constexpr float kQuietFollowSeconds = 5;
constexpr float kChangedFollowSeconds = 30;
constexpr float kNoiseFollowSeconds = 5;
// After a reset the first second is learnt quickly and never reported, and so is the second
// after the light changed (an exposure settles over several pictures).
constexpr auto kLearningTime = std::chrono::seconds(1);
constexpr float kLearningFollowSeconds = 0.25F;
// A long pause between pictures counts as this much: the scene is not forgotten at once.
constexpr auto kLongestStep = std::chrono::seconds(1);
constexpr float kFirstNoise = 1;

// A change of the whole picture's brightness by more than this, or a change of more than this
// share of the picture, is the light or the exposure, not something moving.
constexpr double kRelearnGain = 0.1;
constexpr double kRelearnShare = 0.5;
// The picture's brightness gain is the median ratio to the background, in steps of 1 %, over
// blocks bright enough for the ratio to mean something.
constexpr float kGainLowest = 0.5F;
constexpr float kGainStep = 0.01F;
constexpr int kGainSteps = 151;
constexpr float kGainDarkest = 16;
// Every fourth block is plenty for a median and a quarter of the divisions.
constexpr std::size_t kGainSampling = 4;
// The gain is judged only where at least one block in this many is bright enough.
constexpr std::size_t kGainLitShare = 4;

// What the sensitivity means: how far above its learnt noise, and at least how many grey levels,
// a block must differ from the background, and how many blocks a changed area needs.
float NoiseFactor(int sensitivity) {
    return 2.5F + 0.5F * static_cast<float>(10 - sensitivity);
}
float LeastDifference(int sensitivity) {
    return 1.5F + static_cast<float>(10 - sensitivity);
}
int LeastArea(int sensitivity) {
    return 2 + (3 * (10 - sensitivity)) / 2;
}

// What the background looks like at the picture's brightness gain: a brighter picture saturates,
// what was bright stays at white.
inline float Expected(float gain, float background) {
    return std::min(gain * background, 255.0F);
}

float FollowRate(float seconds, float elapsed) {
    return 1 - std::exp(-elapsed / seconds);
}

}  // namespace

MotionDetector::MotionDetector()
    : m_brightness(kMapSize),
      m_background(kMapSize),
      m_noise(kMapSize, kFirstNoise),
      m_masked(kMapSize, 0),
      m_changed(kMapSize, 0),
      m_rowSums(kFrameRowBytes) {
    m_pending.reserve(kMapSize);
}

void MotionDetector::SetSensitivity(int sensitivity) {
    m_sensitivity = std::clamp(sensitivity, kLeastSensitive, kMostSensitive);
}

void MotionDetector::SetMask(const MotionCells& mask) {
    m_mask = mask;
    constexpr int blocksPerCell = kMotionCellSize / kBlockSize;
    m_unmaskedBlocks = 0;
    for (int y = 0; y < kMapHeight; ++y) {
        for (int x = 0; x < kMapWidth; ++x) {
            const bool masked = mask.test(static_cast<std::size_t>(
                (y / blocksPerCell) * kMotionGridColumns + x / blocksPerCell));
            m_masked[static_cast<std::size_t>(y * kMapWidth + x)] = masked ? 1 : 0;
            m_unmaskedBlocks += masked ? 0 : 1;
        }
    }
}

void MotionDetector::Reset() {
    m_learnt = false;
}

void MotionDetector::Reduce(const std::uint8_t* bgr) {
    // The middle two rows of each band of four stand for the block: half the picture's bytes
    // are read, and eight pixels still average the noise down. The rows are summed column by
    // column first, then each block's twelve bytes; blue, green and red count alike.
    constexpr int blockBytes = 3 * kBlockSize;
    constexpr float mean = 1.0F / (2 * blockBytes);
    for (int band = 0; band < kMapHeight; ++band) {
        const std::uint8_t* row =
            bgr + static_cast<std::size_t>(band * kBlockSize + 1) * kFrameRowBytes;
        for (std::size_t i = 0; i < kFrameRowBytes; ++i) {
            m_rowSums[i] = static_cast<std::uint16_t>(row[i] + row[i + kFrameRowBytes]);
        }
        float* out = m_brightness.data() + static_cast<std::size_t>(band * kMapWidth);
        const std::uint16_t* sums = m_rowSums.data();
        for (int x = 0; x < kMapWidth; ++x, sums += blockBytes) {
            unsigned total = 0;
            for (int byte = 0; byte < blockBytes; ++byte) {
                total += sums[byte];
            }
            out[x] = static_cast<float>(total) * mean;
        }
    }
}

void MotionDetector::Learn(float rate, bool noise) {
    for (std::size_t i = 0; i < m_brightness.size(); ++i) {
        const float difference = m_brightness[i] - m_background[i];
        if (noise) {
            m_noise[i] += rate * (std::fabs(difference) - m_noise[i]);
        }
        m_background[i] += rate * difference;
    }
}

double MotionDetector::BrightnessGain() const {
    std::array<int, kGainSteps> counts{};
    int counted = 0;
    for (std::size_t i = 0; i < m_brightness.size(); i += kGainSampling) {
        if (m_masked[i] != 0 || m_background[i] < kGainDarkest) {
            continue;
        }
        const float step = (m_brightness[i] / m_background[i] - kGainLowest) / kGainStep + 0.5F;
        ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>(step), 0, kGainSteps - 1))];
        ++counted;
    }
    // In a dark scene the few lit blocks are mostly what moves (a ball, headlights): their
    // ratios say nothing of the light, and a switched-on light changes over half the picture.
    const std::size_t sampled = (m_brightness.size() + kGainSampling - 1) / kGainSampling;
    if (counted == 0 || static_cast<std::size_t>(counted) * kGainLitShare < sampled) {
        return 1;
    }
    int below = 0;
    for (int step = 0; step < kGainSteps; ++step) {
        below += counts[static_cast<std::size_t>(step)];
        if (2 * below >= counted) {
            return kGainLowest + kGainStep * static_cast<float>(step);
        }
    }
    return 1;
}

double MotionDetector::MarkChanged(float gain) {
    const float factor = NoiseFactor(m_sensitivity);
    const float least = LeastDifference(m_sensitivity);
    int changed = 0;
    for (std::size_t i = 0; i < m_brightness.size(); ++i) {
        const float difference = std::fabs(m_brightness[i] - Expected(gain, m_background[i]));
        const bool moved = m_masked[i] == 0 && difference > std::max(least, factor * m_noise[i]);
        m_changed[i] = moved ? 1 : 0;
        changed += moved ? 1 : 0;
    }
    return m_unmaskedBlocks == 0 ? 0.0 : static_cast<double>(changed) / m_unmaskedBlocks;
}

void MotionDetector::KeepAreas(MotionVerdict& verdict) {
    const int leastArea = LeastArea(m_sensitivity);
    int kept = 0;
    int left = kMapWidth, top = kMapHeight, right = -1, bottom = -1;
    for (int start = 0; start < kMapSize; ++start) {
        if (m_changed[static_cast<std::size_t>(start)] != 1) {
            continue;
        }
        // The area's blocks are marked 3 while it is searched, then 2 when kept or 0 when not.
        m_pending.assign(1, start);
        m_changed[static_cast<std::size_t>(start)] = 3;
        std::size_t visited = 0;
        while (visited < m_pending.size()) {
            const int block = m_pending[visited++];
            const int bx = block % kMapWidth, by = block / kMapWidth;
            for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, kMapHeight - 1); ++ny) {
                for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, kMapWidth - 1); ++nx) {
                    std::uint8_t& mark = m_changed[static_cast<std::size_t>(ny * kMapWidth + nx)];
                    if (mark == 1) {
                        mark = 3;
                        m_pending.push_back(ny * kMapWidth + nx);
                    }
                }
            }
        }
        const bool keep = static_cast<int>(m_pending.size()) >= leastArea;
        for (const int block : m_pending) {
            m_changed[static_cast<std::size_t>(block)] = keep ? 2 : 0;
            if (!keep) {
                continue;
            }
            const int bx = block % kMapWidth, by = block / kMapWidth;
            left = std::min(left, bx);
            right = std::max(right, bx);
            top = std::min(top, by);
            bottom = std::max(bottom, by);
            constexpr int blocksPerCell = kMotionCellSize / kBlockSize;
            verdict.cells.set(static_cast<std::size_t>((by / blocksPerCell) * kMotionGridColumns +
                                                       bx / blocksPerCell));
        }
        kept += keep ? static_cast<int>(m_pending.size()) : 0;
    }
    if (kept == 0) {
        return;
    }
    verdict.motion = true;
    verdict.strength = static_cast<double>(kept) / m_unmaskedBlocks;
    verdict.area = PictureArea{left * kBlockSize, top * kBlockSize, (right - left + 1) * kBlockSize,
                               (bottom - top + 1) * kBlockSize};
}

void MotionDetector::Adapt(float gain, Clock::duration elapsed) {
    const float seconds = std::chrono::duration_cast<Seconds>(elapsed).count();
    const float quiet = FollowRate(kQuietFollowSeconds, seconds);
    const float changed = FollowRate(kChangedFollowSeconds, seconds);
    const float noise = FollowRate(kNoiseFollowSeconds, seconds);
    for (std::size_t i = 0; i < m_brightness.size(); ++i) {
        const bool moved = m_changed[i] != 0;
        if (!moved) {
            const float difference = std::fabs(m_brightness[i] - Expected(gain, m_background[i]));
            m_noise[i] += noise * (difference - m_noise[i]);
        }
        m_background[i] += (moved ? changed : quiet) * (m_brightness[i] - m_background[i]);
    }
}

MotionVerdict MotionDetector::Feed(const std::uint8_t* bgr, Clock::time_point when) {
    MotionVerdict verdict;
    Reduce(bgr);
    if (!m_learnt) {
        m_background = m_brightness;
        std::fill(m_noise.begin(), m_noise.end(), kFirstNoise);
        m_learnt = true;
        m_last = when;
        m_learningUntil = when + kLearningTime;
        m_learningNoise = true;
        return verdict;
    }
    const Clock::duration elapsed =
        std::clamp<Clock::duration>(when - m_last, Clock::duration::zero(), kLongestStep);
    m_last = when;
    if (when < m_learningUntil) {
        Learn(FollowRate(kLearningFollowSeconds,
                         std::chrono::duration_cast<Seconds>(elapsed).count()),
              m_learningNoise);
        return verdict;
    }
    const auto gain = static_cast<float>(BrightnessGain());
    const double share = MarkChanged(gain);
    if (std::fabs(gain - 1) > kRelearnGain || share > kRelearnShare) {
        // The noise stays: the camera is the same, only the light changed.
        m_background = m_brightness;
        m_learningUntil = when + kLearningTime;
        m_learningNoise = false;
        verdict.relearned = true;
        return verdict;
    }
    KeepAreas(verdict);
    Adapt(gain, elapsed);
    return verdict;
}

MotionEventTracker::MotionEventTracker(std::chrono::milliseconds quietGap, int startPictures)
    : m_quietGap(quietGap), m_startPictures(std::max(startPictures, 1)) {}

MotionEventTracker::Change MotionEventTracker::Feed(const MotionVerdict& verdict, Time when) {
    m_peakIsNew = false;
    // A clock set back must not keep an event open until it catches up.
    m_lastMotion = std::min(m_lastMotion, when);
    if (!verdict.motion) {
        m_motionRun = 0;
        return m_active && when - m_lastMotion >= m_quietGap ? Finish(when) : Change::None;
    }
    if (m_motionRun++ == 0) {
        m_runStarted = when;
    }
    m_lastMotion = when;
    Change change = Change::None;
    if (!m_active && m_motionRun >= m_startPictures) {
        m_active = true;
        m_started = m_runStarted;
        m_peak = -1;
        change = Change::Started;
    }
    if (m_active && verdict.strength > m_peak) {
        m_peak = verdict.strength;
        m_peakArea = verdict.area;
        m_peakIsNew = true;
    }
    return change;
}

MotionEventTracker::Change MotionEventTracker::Finish(Time) {
    m_motionRun = 0;
    m_peakIsNew = false;
    if (!m_active) {
        return Change::None;
    }
    m_active = false;
    return Change::Ended;
}

}  // namespace vyra
