// The PC that runs ZAV.COM in the WebAssembly DOSBox, and how its exit code gets out.
//
// The emulator reports no end of a program, so the batch file echoes a marker line with the
// ERRORLEVEL after it: "ZAV-EXIT n". DOS can only test "at least n", hence one rung per code.
// The emulator's console output carries every line DOS writes, also one sent to NUL, so a
// marker can reach the page without showing on the screen.

export const EXIT_MARKER = "ZAV-EXIT";
export const START_MARKER = "ZAV-START";
export const MIXER_RATE = 44100;

// A 386SX at about 20 MHz (fixed 3000 cycles), a VGA and an OPL2 at 0x388, as the native runs.
const SETTINGS = `[dosbox]
machine=svga_s3
memsize=4
[render]
frameskip=0
[cpu]
core=normal
cputype=386
cycles=fixed 3000
[mixer]
rate=${MIXER_RATE}
[sblaster]
oplmode=opl2
oplrate=${MIXER_RATE}
[gus]
gus=false
[speaker]
tandy=off
disney=false
[dos]
keyboardlayout=none
`;

// Batch lines that run `program` and echo its ERRORLEVEL as "ZAV-EXIT n" (0 to 255), to the
// console or, with `redirect` (">FILE"), into a file.
export function exitCodeLines(program, redirect = "") {
  const lines = [program];
  for (let code = 255; code >= 1; code -= 1) lines.push(`if errorlevel ${code} goto code${code}`);
  lines.push(`echo ${EXIT_MARKER} 0${redirect}`, "goto done");
  for (let code = 255; code >= 1; code -= 1) {
    lines.push(`:code${code}`, `echo ${EXIT_MARKER} ${code}${redirect}`, "goto done");
  }
  lines.push(":done");
  return lines;
}

// The page's run of `program`: the screen cleared first, so that the DOS page it scrolls away
// from (and back to) is blank rather than the emulator's welcome, and the markers out of sight:
// START_MARKER once the screen is clear, then the exit code.
export function quietRunLines(program) {
  return ["cls", `echo ${START_MARKER}>NUL`, ...exitCodeLines(program, ">NUL")];
}

export const RUN_BATCH = "ZAVRUN.BAT";

// The config text: the settings, and an autoexec that runs RUN_BATCH from drive C (the files
// given). The emulator takes only a few kilobytes of config, so the work goes into the batch
// file. There is no "exit": in the emulator it would end the page's (or Node's) whole run.
export const DOSBOX_CONF = `${SETTINGS}[autoexec]\n@echo off\nmount c .\nc:\n${RUN_BATCH}\n`;

// The batch file of `lines`, with DOS line ends.
export function runBatch(lines) {
  return new TextEncoder().encode(["@echo off", ...lines, ""].join("\r\n"));
}

// The exit code in a piece of the emulator's console output, or null.
export function exitCodeIn(text) {
  const match = new RegExp(`${EXIT_MARKER} (\\d+)`).exec(text);
  return match ? Number(match[1]) : null;
}
