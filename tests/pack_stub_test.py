#!/usr/bin/env python3
"""The unpacking stub itself, on images of every kind: each is packed by zav-pack, linked behind
the stub as the DOS build links ZAV.COM, and run in a CPU emulator from DOS's start to the stub's
jump to 0100h. The image must be there byte for byte, the registers and flags as DOS gave them,
and nothing written below 0100h. (The reference unpacker decodes as the stub does; this checks
that it does, where ZAV's own image never goes: long runs, offsets of 15 bits, every byte value.)

    pack_stub_test.py SOURCE_DIR BUILD_DIR CXX LD OBJCOPY

Skips (exit 77) where no python3 has the unicorn engine (Debian: python3-unicorn).
"""

import os
import random
import subprocess
import sys
import tempfile

SOURCE_DIR, BUILD_DIR, CXX, LD, OBJCOPY = sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "pack"))
import stub_run  # noqa: E402


def words(count, seed):
    generator = random.Random(seed)
    vocabulary = [b"mov ", b"ax, ", b"int ", b"21h\r\n", b"push ", b"pop ", b"0x66 ", b"call "]
    data = bytearray()
    while len(data) < count:
        data += generator.choice(vocabulary)
        if generator.random() < 0.2:
            data.append(generator.randrange(256))
    return bytes(data[:count])


def noise(count, seed):
    generator = random.Random(seed)
    return bytes(generator.randrange(256) for _ in range(count))


def calls(count, seed):
    """Calls (66 E8 and a displacement) of a few routines, one cut off by the end."""
    generator = random.Random(seed)
    data = bytearray()
    while len(data) + 6 < count - 3:
        displacement = (0x40 * generator.randrange(4) - len(data) - 6) & 0xFFFFFFFF
        data += b"\x66\xE8" + displacement.to_bytes(4, "little")
        data += noise(generator.randrange(8), generator.randrange(1000))
    return bytes(data) + b"\x90" * (count - 3 - len(data)) + b"\x66\xE8\x12"


def images():
    run = bytearray(20000)
    run[9999] = 1
    far = noise(2000, 1)
    cases = {
        # Its low word becomes 0 again on the way back: the scan must not find the call twice.
        "six bytes, a call of the next instruction": bytes([0x66, 0xE8, 0, 0, 0, 0]),
        "every byte value twice": bytes(range(256)) * 2,
        "random bytes": noise(3000, 2),
        "words": words(8000, 3),
        "calls": calls(3000, 5),
        "a run with one byte in it: lengths of 14 bits": bytes(run),
        "a block again 33 KB on: raw fields of 15 bits": far + words(31000, 4) + far,
    }
    carried = os.path.join(BUILD_DIR, "ZAV-UNPACKED.COM")
    if os.path.exists(carried):
        with open(carried, "rb") as f:
            cases["the carried program"] = f.read()
    return cases


def stub_with(image, work):
    """ZAV.COM's stub with `image` packed behind it, linked as the DOS build links it."""
    paths = {name: os.path.join(work, name) for name in
             ("image", "stream", "constants.inc", "stub.o", "stub.elf", "program.com")}
    with open(paths["image"], "wb") as f:
        f.write(image)
    pack = os.path.join(BUILD_DIR, "zav-pack")
    subprocess.run([pack, paths["image"], paths["stream"]], check=True, capture_output=True)
    subprocess.run([pack, "--constants", paths["constants.inc"]], check=True)
    subprocess.run([CXX, "-m16", "-march=i386", f"-I{SOURCE_DIR}",
                    f'-DZAV_PACKED_STREAM="{paths["stream"]}"',
                    f'-DZAV_PACK_CONSTANTS="{paths["constants.inc"]}"',
                    "-c", os.path.join(SOURCE_DIR, "machine", "dos", "unpack.S"),
                    "-o", paths["stub.o"]], check=True)
    subprocess.run([LD, "-m", "elf_i386", "-nostdlib", "--no-warn-rwx-segments",
                    "-T", os.path.join(SOURCE_DIR, "machine", "dos", "unpack.ld"),
                    f"--defsym=__image_end={0x100 + len(image)}", "-o", paths["stub.elf"],
                    paths["stub.o"]], check=True)
    subprocess.run([OBJCOPY, "-O", "binary", paths["stub.elf"], paths["program.com"]], check=True)
    with open(paths["program.com"], "rb") as f:
        return f.read()


def main():
    python = stub_run.interpreter()
    if python is None:
        print("SKIPPED: no python3 with the unicorn engine (sudo apt-get install -y python3-unicorn)")
        return 77
    if python != sys.executable:
        return subprocess.run([python] + sys.argv).returncode
    failures = []
    with tempfile.TemporaryDirectory(prefix="zav-stub-") as work:
        for name, image in images().items():
            result = stub_run.run(stub_with(image, work))
            wrong = []
            if result.fault:
                wrong.append(result.fault)
            else:
                if result.image(len(image)) != image:
                    first = next(i for i, (a, b) in enumerate(zip(result.image(len(image)), image))
                                 if a != b)
                    wrong.append(f"the image differs from byte {first}")
                given = dict(stub_run.REGISTERS_AT_START, sp=0xFFFE)
                if result.registers != given or result.flags != stub_run.FLAGS_AT_START:
                    wrong.append(f"registers {result.registers}, flags {result.flags:#x}")
                if result.lowest_write < stub_run.LOAD_ADDRESS:
                    wrong.append(f"wrote at {result.lowest_write:#x}")
            print(f"{name}: {len(image)} bytes, "
                  f"{result.instructions} instructions: {'; '.join(wrong) or 'ok'}")
            if wrong:
                failures.append(name)
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
