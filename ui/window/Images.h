// The nine 32 x 32 XPM pictures of the control window (one character per pixel): the pencil of the
// window icon and the eight arrows of the shift pad.
#pragma once

namespace kova::images {

extern const char* const pencilIconXpm[];
extern const char* const arrowUpXpm[];
extern const char* const arrowDownXpm[];
extern const char* const arrowLeftXpm[];
extern const char* const arrowRightXpm[];
extern const char* const arrowUpRightXpm[];
extern const char* const arrowUpLeftXpm[];
extern const char* const arrowDownRightXpm[];
extern const char* const arrowDownLeftXpm[];

}  // namespace kova::images
