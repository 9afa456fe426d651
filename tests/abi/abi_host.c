/* A host written in plain C, as a host built by another compiler sees the module: it loads
 * Convolver.dll, calls every KZEffect slot through the table by index with the Windows
 * conventions (stdcall, and thiscall for slot 0), and checks after every call that the
 * callee removed exactly its arguments and kept the registers it must keep. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* int32_t abi_call(fn, self, thiscall, count, args, delta): pushes count words of args from
 * last to first, then self (stdcall) or puts self in ECX (thiscall), calls fn, and stores in
 * *delta how far the stack pointer is from where it was before the arguments were pushed. */
int32_t abi_call(void* fn, void* self, int thiscall, int count, const uint32_t* args,
                 int32_t* delta);
/* EBX holds the stack pointer from before the pushes; a callee must preserve it, so it is still
   there after the call. The difference goes to *delta: a callee that left three arguments and self
   on the stack would give -16. ESP is then put back from EBX, so the pops work even after a wrong
   callee. EAX is not touched after the call and so carries the callee's result to the C caller.
   The leading underscore is how 32-bit Windows names a C function. */
__asm__(
    ".globl _abi_call\n"
    "_abi_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, %ebx\n"
    "  movl 24(%ebp), %esi\n"
    "  movl 20(%ebp), %ecx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl 8(%ebp), %eax\n"
    "  cmpl $0, 16(%ebp)\n"
    "  jne 3f\n"
    "  pushl 12(%ebp)\n"
    "  call *%eax\n"
    "  jmp 4f\n"
    "3:\n"
    "  movl 12(%ebp), %ecx\n"
    "  call *%eax\n"
    "4:\n"
    "  movl %esp, %ecx\n"
    "  subl %ebx, %ecx\n"
    "  movl %ebx, %esp\n"
    "  movl 28(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

/* The padding is spelled out so that the layout is plain: `length` lies at byte 12 and the whole
   takes 60 bytes. */
typedef struct {
  uint32_t reserved, flags;
  uint8_t reservedByte, pad[3];
  int32_t length, length2;
  uint8_t unused[40];
} PinFormat;

/* Four 32-bit words in a 32-bit build, 16 bytes in all. */
typedef struct {
  void* data;
  uint32_t flags, reserved;
  int32_t length;
} PinBuffer;

/* These types hold and compare the export addresses; the calls themselves go through abi_call,
   which measures the stack. */
typedef void* (__stdcall* LoadEffectFn)(void* callback, int32_t arg1, int32_t arg2);
typedef void(__stdcall* GetInfoEffectFn)(char* name, int32_t* code, int32_t* info);

static int g_passed, g_failed;
/* A failed check is counted and printed but does not stop the run, so code that needs the checked
   value must test it again, as main does for null pointers. The message arguments are evaluated
   only on failure. */
#define CHECK(cond, ...)                    \
  do {                                      \
    if (cond) {                             \
      ++g_passed;                           \
    } else {                                \
      ++g_failed;                           \
      printf("FAILED %s:%d: ", __FILE__, __LINE__); \
      printf(__VA_ARGS__);                  \
      printf("\n");                         \
    }                                       \
  } while (0)

/* Host state for up to two effects; requests made during LoadEffect come from an effect the
 * host has not been given yet and go to the one being created. */
typedef struct {
  void* effect;
  int32_t inputs, outputs;
  uint8_t document[256];
  /* Byte positions in `document`: saving advances `written`, loading advances `read`, and `read`
     never passes `written`. */
  int32_t written, read;
  int32_t requests;
} HostState;
static HostState g_hosts[2];
static HostState* g_creating;

static HostState* HostFor(void* effect) {
  /* The null test matters while a host has no effect yet: its `effect` is null too, and a null
     argument would match it instead of falling through to the one being created. */
  for (int i = 0; i < 2; ++i)
    if (g_hosts[i].effect == effect && effect != NULL) return &g_hosts[i];
  return g_creating;
}

static int32_t __stdcall HostCallback(void* effect, int32_t request, int32_t arg, void* ptr) {
  HostState* h = HostFor(effect);
  if (h == NULL) return 0;
  ++h->requests;
  switch (request) {
    case 2: h->inputs = arg; return 1;
    case 3: h->outputs = arg; return 1;
    /* Both requests get the same answer, a length of 16, which agrees with the buffers
       ExerciseEffect passes to Process. */
    case 8: case 9: {
      PinFormat* f = (PinFormat*)ptr;
      f->flags = 2;
      f->length = f->length2 = 16;
      return 1;
    }
    /* Here the pointer argument is compared as a plain number and never followed. */
    case 11: return (intptr_t)ptr == 1 ? 16 : 0;
    case 13:
      /* A block is appended whole or not at all, which keeps `written` within the 256 bytes. */
      if (arg > 0 && h->written + arg <= (int32_t)sizeof(h->document)) {
        memcpy(h->document + h->written, ptr, (size_t)arg);
        h->written += arg;
      }
      return arg;
    case 14:
      /* Bytes come back in the order they were saved. With 24 saved and 20 read, a request for 8
         gets 0 and moves nothing. */
      if (arg > 0 && h->read + arg <= h->written) {
        memcpy(ptr, h->document + h->read, (size_t)arg);
        h->read += arg;
        return arg;
      }
      return 0;
    /* Answers with the counts the effect itself set through requests 2 and 3. */
    case 129: return h->inputs;
    case 130: return h->outputs;
    default: return 1;
  }
}

/* The object and table that Call uses; set both before calling a slot of another effect. */
static void** g_table;
static void* g_self;

/* Calls one slot with `count` words besides the object itself. The odd start value of `delta`
   makes the check fail if abi_call stores nothing. */
static int32_t Call(int slot, int count, const uint32_t* args) {
  int32_t delta = 12345;
  int32_t result = abi_call(g_table[slot], g_self, slot == 0, count, args, &delta);
  CHECK(delta == 0, "slot %d: stack pointer off by %d bytes after the call", slot, (int)delta);
  return result;
}

/* Runs slots 1 to 25 in order on one effect. Slot 17 must come before 18, because it fills the
   document that 18 reads. Slot 0 is left to main, since it ends the object. */
static void ExerciseEffect(HostState* h) {
  g_self = h->effect;
  /* The first word of the object points to its function table. */
  g_table = *(void***)h->effect;
  uint32_t a[11];
  char name[32];

  /* The filler shows where writing stops: 9 letters and 3 zeros fill bytes 0 to 11, and byte 12
     must still be 0x7F. */
  memset(name, 0x7F, sizeof name);
  a[0] = (uint32_t)(uintptr_t)name;
  Call(1, 1, a);
  CHECK(memcmp(name, "Convolver\0\0\0", 12) == 0 && name[12] == 0x7F, "GetName");

  Call(2, 0, a); /* Start */

  /* The IR is a unit impulse, so a convolution that used it would copy the ramp in `inData` to
     `out`. The -1 filler keeps an untouched output from passing as silence. */
  double inIR[16] = {1.0}, inData[16], out[16];
  for (int i = 0; i < 16; ++i) inData[i] = i, out[i] = -1.0;
  PinBuffer pins[3] = {{inIR, 2, 0, 16}, {inData, 2, 0, 16}, {out, 2, 0, 16}};
  PinBuffer* inputs[2] = {&pins[0], &pins[1]};
  PinBuffer* outputs[1] = {&pins[2]};
  uint8_t status = 1;
  a[0] = (uint32_t)(uintptr_t)inputs;
  a[1] = (uint32_t)(uintptr_t)outputs;
  a[2] = (uint32_t)(uintptr_t)&status;
  CHECK(Call(3, 3, a) == 1, "Process returns 1");
  int silent = 1;
  for (int i = 0; i < 16; ++i) silent = silent && out[i] == 0.0;
  CHECK(silent, "a new couple outputs zeros until its IR is refreshed");

  Call(4, 0, a); /* Stop */

  a[0] = 3; a[1] = 0; a[2] = (uint32_t)(uintptr_t)name;
  /* Only the low byte is compared, because a function returning a one-byte value may leave
     anything in the rest of EAX. */
  CHECK((Call(5, 3, a) & 0xFF) == 1 && strcmp(name, "Data In[3]") == 0, "GetPinName");
  CHECK(Call(6, 0, a) == 2, "GetInputCount");
  CHECK(Call(7, 0, a) == 1, "GetOutputCount");
  a[0] = 2; a[1] = 0;
  Call(8, 2, a);
  a[0] = 1; a[1] = 0;
  Call(9, 2, a);
  a[0] = 1; a[1] = 2; a[2] = 3;
  Call(10, 3, a);
  CHECK(Call(11, 2, a) == 0, "Reserved11");
  PinFormat format;
  memset(&format, 0xEE, sizeof format);
  a[0] = 0; a[1] = 1; a[2] = (uint32_t)(uintptr_t)&format;
  CHECK(Call(12, 3, a) == 1 && format.flags == 2 && format.length == 16, "GetPinFormat");
  Call(13, 0, a); /* GetWindowHandle */
  /* Eleven words are enough for the longest call below, slot 23; the other slots take the first
     few. */
  for (int i = 0; i < 11; ++i) a[i] = (uint32_t)(i + 1);
  CHECK(Call(14, 1, a) == 0, "Reserved14");
  CHECK(Call(15, 7, a) == 1, "Reserved15");
  CHECK(Call(16, 2, a) == 1, "Reserved16");
  Call(17, 0, a); /* SaveState */
  /* `written` adds up over all saves, so this holds because each host is exercised once. */
  CHECK(h->written == 24, "a new effect saves 24 bytes (saved %d)", (int)h->written);
  Call(18, 0, a); /* LoadState */
  Call(19, 2, a);
  a[0] = 16; a[1] = 1;
  Call(20, 2, a); /* HostValueChanged */
  for (int i = 0; i < 11; ++i) a[i] = (uint32_t)(i + 1);
  Call(21, 3, a);
  CHECK(Call(22, 3, a) == 0, "Reserved22");
  CHECK(Call(23, 11, a) == 0, "Reserved23");
  CHECK(Call(24, 4, a) == 0, "Reserved24");
  Call(25, 0, a);
}

int main(void) {
  HMODULE module = LoadLibraryA("Convolver.dll");
  CHECK(module != NULL, "LoadLibrary(Convolver.dll)");
  if (module == NULL) return 1;
  LoadEffectFn load = (LoadEffectFn)(void*)GetProcAddress(module, "LoadEffect");
  GetInfoEffectFn info = (GetInfoEffectFn)(void*)GetProcAddress(module, "GetInfoEffect");
  /* Looking up by ordinal must lead to the same address as looking up by name. */
  CHECK(load == (LoadEffectFn)(void*)GetProcAddress(module, MAKEINTRESOURCEA(1)), "ordinal 1");
  CHECK(info == (GetInfoEffectFn)(void*)GetProcAddress(module, MAKEINTRESOURCEA(2)), "ordinal 2");
  if (load == NULL || info == NULL) return 1;

  char name[16];
  /* The -1 filler lets the check below require that words 2 and 5 still read -1. */
  int32_t code = 0, words[6] = {-1, -1, -1, -1, -1, -1};
  memset(name, 0x33, sizeof name);
  int32_t delta = 1;
  /* The first word is passed as `self`, which abi_call pushes last, so the callee finds it as its
     first argument. */
  uint32_t infoArgs[3] = {(uint32_t)(uintptr_t)name, (uint32_t)(uintptr_t)&code,
                          (uint32_t)(uintptr_t)words};
  /* An export is a stdcall function without an object: call it with its own three words. */
  abi_call((void*)info, (void*)(uintptr_t)infoArgs[0], 0, 2, infoArgs + 1, &delta);
  CHECK(delta == 0, "GetInfoEffect pops its arguments");
  CHECK(memcmp(name, "Convolver\0\0\0", 12) == 0 && name[12] == 0x33, "info name");
  CHECK(code == 95 && words[0] == 2 && words[1] == 1 && words[2] == -1 && words[3] == 7 &&
            words[4] == 1 && words[5] == -1,
        "info words");

  for (int i = 0; i < 2; ++i) {
    /* The values differ per effect and per argument (10 and 20, then 11 and 21), so a swapped or
       shared member shows up in the offset checks. */
    uint32_t loadArgs[2] = {(uint32_t)(10 + i), (uint32_t)(20 + i)};
    /* Set only around the call, so that requests from the unfinished effect find their host. */
    g_creating = &g_hosts[i];
    void* effect = (void*)(uintptr_t)abi_call((void*)load, (void*)(uintptr_t)&HostCallback, 0,
                                              2, loadArgs, &delta);
    g_creating = NULL;
    CHECK(delta == 0, "LoadEffect pops its arguments");
    CHECK(effect != NULL, "LoadEffect");
    if (effect == NULL) return 1;
    g_hosts[i].effect = effect;
    CHECK(g_hosts[i].inputs == 2 && g_hosts[i].outputs == 1, "first pins");
    /* Indexes count words: 6, 9 and 10 are byte offsets 24, 36 and 40, while the last check reads
       the single byte at 20. */
    CHECK(((int32_t*)effect)[6] == 10 + i && ((int32_t*)effect)[9] == 20 + i &&
              ((int32_t*)effect)[10] == 2 && ((uint8_t*)effect)[20] == 0,
          "KZEffect members at their offsets");
    CHECK(((void**)effect)[1] == (void*)&HostCallback, "m_hostCallback at offset 4");
  }
  /* Both effects exist by now, so each is exercised while the other is alive. */
  for (int i = 0; i < 2; ++i) ExerciseEffect(&g_hosts[i]);

  for (int i = 0; i < 2; ++i) {
    int32_t before = g_hosts[i].requests;
    g_self = g_hosts[i].effect;
    g_table = *(void***)g_self;
    /* By the Microsoft C++ convention bit 0 asks the deleting destructor to free the memory too,
       and it returns the object's address. That address is only compared afterwards, never
       followed. */
    uint32_t flags = 1;
    int32_t result = Call(0, 1, &flags);
    CHECK(result == (int32_t)(uintptr_t)g_self, "slot 0 returns the object");
    CHECK(g_hosts[i].requests == before, "deletion asks nothing of the host");
  }
  /* Comes after both deletions, because the effects' code lives in the module. */
  FreeLibrary(module);
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
