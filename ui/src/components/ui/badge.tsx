import type { HTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './badge.css';

export const badgeTones = {
  neutral: 'badge--neutral',
  info: 'badge--info',
  success: 'badge--success',
  caution: 'badge--caution',
  danger: 'badge--danger',
} as const;

export type BadgeTone = keyof typeof badgeTones;

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: BadgeTone;
}

export function Badge({ tone = 'neutral', className, ...props }: BadgeProps) {
  return <span className={cx('badge', badgeTones[tone], className)} {...props} />;
}
