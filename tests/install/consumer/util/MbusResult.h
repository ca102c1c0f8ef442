// SPDX-License-Identifier: MIT
// A consumer folder that shadows kelvane's layer names.
#error "a kelvane header included util/MbusResult.h from the consumer's own folder"
