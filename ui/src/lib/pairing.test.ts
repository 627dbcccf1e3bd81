import { describe, expect, it } from 'vitest';
import { isPairButtonDisabled, PAIRING_CODE_HINT, pairingCodeHint } from './pairing';
import { PAIRING_CODE as CODE } from './test-fixtures';

describe('the Pair this PC button', () => {
  it.each<[string, string, string, boolean]>([
    ['a name and a code', 'Front desk PC', CODE, false],
    ['a name of two characters', 'PC', CODE, false],
    ['a name of one character', 'P', CODE, true],
    ['a name of one character inside spaces', '  P \t', CODE, true],
    ['a name of one astral character', '\u{1F600}', CODE, true],
    ['a name of two astral characters', '\u{1F600}\u{1F600}', CODE, false],
    ['no name', '', CODE, true],
    ['a code with upper-case letters', 'Front desk PC', CODE.toUpperCase(), true],
    ['a code with one upper-case letter', 'Front desk PC', `${CODE.slice(0, 63)}F`, true],
    ['a code of 63 characters', 'Front desk PC', CODE.slice(0, 63), true],
    ['a code of 65 characters', 'Front desk PC', `${CODE}0`, true],
    ['a code with a letter beyond f', 'Front desk PC', `${CODE.slice(0, 63)}g`, true],
    ['a code with a space inside', 'Front desk PC', `${CODE.slice(0, 32)} ${CODE.slice(33)}`, true],
    ['a code inside spaces', 'Front desk PC', `  ${CODE}\n`, false],
    ['no code', 'Front desk PC', '', true],
  ])('with %s: disabled %s', (_case, name, code, disabled) => {
    expect(isPairButtonDisabled(name, code, false)).toBe(disabled);
    expect(isPairButtonDisabled(name, code, true)).toBe(true);
  });
});

describe('the pairing code hint', () => {
  it.each<[string, string, boolean]>([
    ['an empty field', '', false],
    ['spaces only', '   ', false],
    ['a code', CODE, false],
    ['a code inside spaces, as pasted', ` ${CODE}\n`, false],
    ['upper-case letters', CODE.toUpperCase(), true],
    ['a space inside', `${CODE.slice(0, 32)} ${CODE.slice(32)}`, true],
    ['one character short', CODE.slice(1), true],
    ['one character long', `${CODE}0`, true],
    ['a word', 'crewnest', true],
  ])('%s', (_case, draft, shown) => {
    expect(pairingCodeHint(draft)).toBe(shown ? PAIRING_CODE_HINT : null);
  });
});
