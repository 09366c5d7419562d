#pragma once

#include <cstdint>
#include <vector>

// The tone's codes at 48 kHz as the comparison tone defines them (reference_tone.h): the phase
// formula, Sine, and round half to even, in a loop of its own apart from the player's generator.
namespace tone_codes {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kPeriod = 96;  // frames of one 500 Hz cycle at 48 kHz

// The code of frame `counter` at 16, 24 or 32 bits.
std::int64_t Code(std::uint64_t counter, std::uint32_t bits);

// The largest code of a width: 2^(bits - 1) - 1.
std::int64_t Peak(std::uint32_t bits);

// Frame j of the first period: its phase, and the sine and cosine there.
struct PeriodFrame {
    double phase;
    double sine;
    double cosine;
};
std::vector<PeriodFrame> FirstPeriod();

// 2 pi in four parts (mpmath): the first three of 26 bits each, so that their products with a
// period count below 2^27 are exact doubles; the fourth rounded to 53 bits.
inline constexpr double kTwoPi1 = 0x1.921fb5p+2;
inline constexpr double kTwoPi2 = 0x1.110b46p-24;
inline constexpr double kTwoPi3 = 0x1.1a6263p-52;
inline constexpr double kTwoPi4 = 0x1.8a2e03707344ap-79;

// phase - 2 pi periods - base, where phase is the double phase of a frame `periods` whole
// cycles (below 2^27) after a frame of the first period whose phase is `base`: the small offset
// that makes the frame's code differ from the first period's. Exact to about 1e-30.
double PhaseOffset(double phase, double periods, double base);

// The same offset in plain double arithmetic, cheaply, within kRoughOffsetError of PhaseOffset's
// for periods below 2^27: the first product and difference are exact as there; then three
// roundings of terms below 16 (9e-16 each at most), and the rounding of 2 pi - kTwoPi1 to a
// double times the periods (9e-16).
inline double RoughPhaseOffset(double phase, double periods, double base) {
    constexpr double kTwoPiRest = 0x1.110b4611a6263p-24;  // 2 pi - kTwoPi1, rounded
    return (phase - periods * kTwoPi1) - periods * kTwoPiRest - base;
}
constexpr double kRoughOffsetError = 1e-14;

// How far the phase of frame n lies from n pi / 48, at most, per unit of n: half a last place
// of the product n * 1000 * pi and of the quotient by 48000 (each at most 7.3e-18 n), plus the
// error of pi itself (2.6e-18 n).
constexpr double kOffsetPerCounter = 2e-17;

// The same codes as Code, at a fraction of the cost. A frame's code is its residue's code in the
// first period up to the counter where the largest phase offset could move it across a rounding
// edge (for most residues, hours or days in at 16 and 24 bits); beyond, the first period's sine
// moved by the frame's own phase offset to first order, rounded directly wherever that lies
// clearly off an edge; only the rare frames close to an edge (and counters from 2^33) take Sine.
class FastCodes {
  public:
    explicit FastCodes(std::uint32_t bits);
    std::int64_t At(std::uint64_t counter) const {
        if (counter >> 32 == 0) {
            const std::uint32_t residue = static_cast<std::uint32_t>(counter) % kPeriod;
            if (counter < steady_[residue]) return code_[residue];
        }
        return Moved(counter, static_cast<std::uint32_t>(counter % kPeriod));
    }
    // The same, for a counter whose residue modulo the period is known (no counter below
    // steady_ reaches 2^32).
    std::int64_t At(std::uint64_t counter, std::uint32_t residue) const {
        return counter < steady_[residue] ? code_[residue] : Moved(counter, residue);
    }
    // A residue's code in the first period, and the counter below which it keeps it.
    std::int64_t PeriodCode(std::uint32_t residue) const { return code_[residue]; }
    std::uint64_t SteadyBelow(std::uint32_t residue) const { return steady_[residue]; }

  private:
    std::int64_t Moved(std::uint64_t counter, std::uint32_t residue) const;

    std::uint32_t bits_;
    double scale_;
    std::vector<PeriodFrame> period_;    // sine and cosine scaled to the width
    std::vector<std::int64_t> code_;     // of the first period
    std::vector<std::uint64_t> steady_;  // counters below this keep their residue's code
};

}  // namespace tone_codes
