// SPDX-License-Identifier: MIT
// A consumer's own util/Deadline.h, first on its include path: kelvane's
// headers must never pick it up in place of <kelvane/util/Deadline.h>.
#pragma once

struct AppDeadline {
    int milliseconds;
};
