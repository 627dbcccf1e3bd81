import { codePointLength, trimWhiteSpace } from './text';

const PAIRING_CODE = /^[0-9a-f]{64}$/;

export const pairingTexts = {
  paired: 'This PC is paired with your Crewnest.',
  unpaired: 'This PC is unpaired. You can also remove it in Crewnest.',
} as const;

/** Shown under the code field while it holds text that cannot be a code. */
export const PAIRING_CODE_HINT = 'A pairing code is 64 characters: digits 0-9 and lower-case letters a-f, with no spaces.';

/** The hint for the code field's text: none while it is empty or could be a code. */
export function pairingCodeHint(draft: string): string | null {
  const code = trimWhiteSpace(draft);
  return code === '' || PAIRING_CODE.test(code) ? null : PAIRING_CODE_HINT;
}

export function isPairingCode(draft: string): boolean {
  return PAIRING_CODE.test(trimWhiteSpace(draft));
}

export function isPairButtonDisabled(deviceName: string, pairingCode: string, busy: boolean): boolean {
  return busy || codePointLength(trimWhiteSpace(deviceName)) < 2 || !isPairingCode(pairingCode);
}
