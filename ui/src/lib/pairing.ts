import { codePointLength, trimWhiteSpace } from './text';

const PAIRING_CODE = /^[0-9a-f]{64}$/;

export const pairingTexts = {
  paired: 'This PC is paired with your Crewnest.',
  unpaired: 'This PC is unpaired. You can also remove it in Crewnest.',
} as const;

export function isPairingCode(draft: string): boolean {
  return PAIRING_CODE.test(trimWhiteSpace(draft));
}

export function isPairButtonDisabled(deviceName: string, pairingCode: string, busy: boolean): boolean {
  return busy || codePointLength(trimWhiteSpace(deviceName)) < 2 || !isPairingCode(pairingCode);
}
