import type { ButtonHTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './switch.css';

export interface SwitchProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onChange' | 'role'> {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}

/** An on/off control: a button with the switch role, named by its label. */
export function Switch({ checked, onCheckedChange, className, ...props }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      className={cx('switch', checked && 'is-checked', className)}
      onClick={() => onCheckedChange(!checked)}
      {...props}
    >
      <span className="switch__thumb" aria-hidden />
    </button>
  );
}
