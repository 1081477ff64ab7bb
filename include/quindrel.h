/* quindrel: BLUP breeding values under a reduced animal model. Reads "blup.tmp" and writes
   "blup.out" in the current directory; a fatal condition ends the process with "blup.out"
   holding the single record "Error". */
#ifndef QUINDREL_H
#define QUINDREL_H

#ifdef __cplusplus
extern "C" {
#endif

/* One whole evaluation: "blup.tmp" in, "blup.out" out. Writes nothing to any console. */
void quindrel(void);

#ifdef __cplusplus
}
#endif

#endif
