#pragma once
// Long transfers in pieces, so that a progress bar can move between them; the engine splits each piece
// into messages of its own.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output.h"
#include "status_text.h"

#include "progress_bar.h"
#include "unit_session.h"

namespace kivoctl {

inline constexpr std::uint32_t kTransferPiece = 4096;

inline void ReadInPieces(UnitSession& session, unsigned module, std::uint16_t offset, std::span<std::uint8_t> out,
                         bool words, const char* label) {
  ProgressBar progress(label, out.size());
  for (std::size_t done = 0; done < out.size(); done += kTransferPiece) {
    const std::size_t n = std::min<std::size_t>(kTransferPiece, out.size() - done);
    const auto at = static_cast<std::uint16_t>(offset + done);
    if (words) {
      // Whole words, little-endian as the unit holds them.
      std::vector<std::uint16_t> piece(n / 2);
      session.ReadWords(module, at, piece);
      for (std::size_t i = 0; i < piece.size(); ++i) {
        out[done + 2 * i] = static_cast<std::uint8_t>(piece[i] & 0xFF);
        out[done + 2 * i + 1] = static_cast<std::uint8_t>(piece[i] >> 8);
      }
    } else {
      session.ReadBytes(module, at, out.subspan(done, n));
    }
    progress.Update(done + n);
  }
}

inline void WriteInPieces(UnitSession& session, unsigned module, std::uint16_t offset,
                          std::span<const std::uint8_t> bytes, bool words, const char* label) {
  ProgressBar progress(label, bytes.size());
  for (std::size_t done = 0; done < bytes.size(); done += kTransferPiece) {
    const std::size_t n = std::min<std::size_t>(kTransferPiece, bytes.size() - done);
    const auto at = static_cast<std::uint16_t>(offset + done);
    if (words) {
      std::vector<std::uint16_t> piece(n / 2);
      for (std::size_t i = 0; i < piece.size(); ++i) {
        piece[i] = static_cast<std::uint16_t>(bytes[done + 2 * i] | (bytes[done + 2 * i + 1] << 8));
      }
      session.WriteWords(module, at, piece);
    } else {
      session.WriteBytes(module, at, bytes.subspan(done, n));
    }
    progress.Update(done + n);
  }
}

// Reads the range back and compares: a write request lost on the way is answered by nobody, and only
// the unit's memory tells whether it arrived. Throws PlainFailure on a difference.
inline void VerifyWritten(UnitSession& session, unsigned module, std::uint16_t offset,
                          std::span<const std::uint8_t> written, bool words) {
  std::vector<std::uint8_t> held(written.size());
  ReadInPieces(session, module, offset, held, words, "verify");
  std::size_t differ = 0;
  std::size_t first = 0;
  for (std::size_t i = written.size(); i-- > 0;) {
    if (held[i] != written[i]) ++differ, first = i;
  }
  if (differ == 0) return;
  throw PlainFailure("the unit does not hold what was written: " + std::to_string(differ) + " of " +
                     std::to_string(written.size()) + " bytes differ, the first at " + std::to_string(module) + ":" +
                     Hex(offset + first, 4) + " (" + Hex(written[first], 2) + " written, " + Hex(held[first], 2) +
                     " read back)");
}

}  // namespace kivoctl
