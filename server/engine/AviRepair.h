#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vyra {

struct AviRepair {
    enum class Outcome {
        Repaired,       // the index and the counts were written
        AlreadyWhole,   // the file has its index: nothing was changed
        NotRepairable,  // left exactly as it was; reason says why
    };
    Outcome outcome = Outcome::NotRepairable;
    std::string reason;
    std::uint32_t pictures = 0;  // of the first stream, as the file holds them now
};

// Completes an AVI file whose writer stopped before its end (a crash, a kill, a power cut): the
// muxer writes the stream chunks as they come but the index and the counts in the header only
// at the end. Every whole chunk is kept, whatever follows the last one is cut, and the index and
// counts are written, so that the file plays to its last whole picture. Files of more than one
// RIFF part (beyond about 1 GB) are not repaired.
AviRepair RepairAvi(const std::filesystem::path& file);

}  // namespace vyra
