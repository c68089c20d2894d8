// libmpeg2's per-block inverse-transform entry points and its two coefficient scans, which it
// exports without declaring them in its public header. The one place they are declared: the
// decoder's weighting (ExactMpeg2Decoder), the configure check of the build and the test
// reference all include this file.
//
// - mpeg2_idct_copy (intra blocks) and mpeg2_idct_add (every other block) are process-wide
//   pointers set by the first mpeg2_init to the transform libmpeg2 chose for the processor; a
//   block holds each dequantized coefficient 16 times its value.
// - mpeg2_scan_norm and mpeg2_scan_alt give, for each coefficient in zigzag or alternate scan
//   order, its position in a block, permuted for that chosen transform.
#pragma once

#include <stdint.h>

extern "C" {
#include <mpeg2.h>

extern void (*mpeg2_idct_copy)(int16_t* block, uint8_t* dest, int stride);
extern void (*mpeg2_idct_add)(int last, int16_t* block, uint8_t* dest, int stride);
extern uint8_t mpeg2_scan_norm[64];
extern uint8_t mpeg2_scan_alt[64];
}
