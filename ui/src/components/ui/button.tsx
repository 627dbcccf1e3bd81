import type { ButtonHTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './button.css';

export const buttonVariants = {
  primary: 'btn--primary',
  secondary: 'btn--secondary',
  ghost: 'btn--ghost',
  destructive: 'btn--destructive',
} as const;

export const buttonSizes = {
  default: 'btn--size-default',
  sm: 'btn--size-sm',
  icon: 'btn--size-icon',
} as const;

export type ButtonVariant = keyof typeof buttonVariants;
export type ButtonSize = keyof typeof buttonSizes;

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export function Button({ variant = 'primary', size = 'default', className, type = 'button', ...props }: ButtonProps) {
  return <button type={type} className={cx('btn', buttonVariants[variant], buttonSizes[size], className)} {...props} />;
}
