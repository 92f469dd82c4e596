/* bcryptprimitives.dll for the Wine of the tests, which has none: the Go runtime of the proxy core
 * built for these tests takes its random numbers from ProcessPrng there, and loads the DLL from
 * the system folder only. This one asks the system's preferred generator, as Windows' own does;
 * it never fails short of ending the process, as Windows documents for ProcessPrng. */
#include <windows.h>
#include <bcrypt.h>

BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  while (size > 0) {
    const ULONG chunk = size > 0x10000000u ? 0x10000000u : (ULONG)size;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) ExitProcess(1);
    data += chunk;
    size -= chunk;
  }
  return TRUE;
}
