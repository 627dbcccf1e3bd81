import type { InputHTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './field.css';

export type InputProps = InputHTMLAttributes<HTMLInputElement>;

export function Input({ className, ...props }: InputProps) {
  return <input className={cx('field', className)} {...props} />;
}
