/*
 * Declares the board status message table and its fixed entry count.
 */
#pragma once
#include "diag/status_table.h"

namespace tvr::board {

inline constexpr std::size_t kBoardStatusCount = 66;
extern const std::array<tvr::diag::StatusText, kBoardStatusCount> kBoardStatusTable;

}  // namespace tvr::board
