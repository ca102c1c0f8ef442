/* SPDX-License-Identifier: MIT */
#ifndef KELVANE_MBUS_EXPORT_H
#define KELVANE_MBUS_EXPORT_H

/**
 * @file
 * @details The marks that make up the shared library's ABI.
 *
 * The library is compiled with hidden visibility: nothing leaves the shared
 * object unless marked. MBUS_EXPORT marks a public class (its members, vtable
 * and type information) or a function of the public interface. MBUS_INTERNAL
 * keeps a member of such a class inside the library: every private member
 * function, and any member whose signature names a type the installed headers
 * do not define. An internal name is bound inside the library, so a program
 * that defines the same name does not replace it. The flat interface exports
 * every function it declares through one visibility region (MbusMasterFlat.h).
 *
 * Every exported symbol is listed in cmake/kelvane-master.symbols; a test
 * compares the built library with that list.
 */

#if defined(__GNUC__)
/** Exported from the shared library. */
#define MBUS_EXPORT __attribute__((visibility("default")))
/** Not exported, although its class is. */
#define MBUS_INTERNAL __attribute__((visibility("hidden")))
#else
/** Exported: without visibility attributes, everything is. */
#define MBUS_EXPORT
/** Exported too: without visibility attributes, everything is. */
#define MBUS_INTERNAL
#endif

#endif
