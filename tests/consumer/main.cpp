// Uses the installed library through its umbrella header; prints "consumer ok" on success.
#include <tessel/tessel.h>

#include <cstdio>

int main() {
  CStringW text;
  text.Format(L"%s-%d", L"Tessel", 1);
  if (text != L"Tessel-1") {
    std::puts("consumer: CStringW::Format gave the wrong text");
    return 1;
  }
  std::printf("consumer ok (Tessel %s)\n", TESSEL_VERSION);
  return 0;
}
