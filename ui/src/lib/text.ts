// The native side trims characters with the Unicode White_Space property and
// counts code points; the interface uses the same rules so that its enabling
// rules and the preview agree with what the program would store.

const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, '');
}

export function codePointLength(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}
