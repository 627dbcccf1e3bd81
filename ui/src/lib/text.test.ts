import { describe, expect, it } from 'vitest';
import { codePointLength, trimWhiteSpace } from './text';

describe('text rules shared with the native side', () => {
  it.each([
    ['ordinary spaces and tabs', ' \tTill\n ', 'Till'],
    ['no-break and ideographic spaces', '\u00a0\u3000Till\u2003', 'Till'],
    ['next line counts as white space', '\u0085Till\u0085', 'Till'],
    ['a byte-order mark is not white space', '\ufeffTill', '\ufeffTill'],
    ['inner spaces stay', '  Aisle 4  ', 'Aisle 4'],
  ])('trims %s', (_case, text, trimmed) => {
    expect(trimWhiteSpace(text)).toBe(trimmed);
  });

  it('counts characters outside the basic plane once', () => {
    expect(codePointLength('a\u{1F600}b')).toBe(3);
  });
});
