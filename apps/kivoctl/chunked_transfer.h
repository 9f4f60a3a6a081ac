#pragma once
// Long transfers in pieces, so that a progress bar can move between them; the engine splits each piece
// into messages of its own.
#include <cstdint>
#include <span>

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

}  // namespace kivoctl
