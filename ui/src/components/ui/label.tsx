import type { LabelHTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './label.css';

export interface LabelProps extends LabelHTMLAttributes<HTMLLabelElement> {
  /** Id of the field this label names. */
  htmlFor: string;
}

export function Label({ className, ...props }: LabelProps) {
  return <label className={cx('label', className)} {...props} />;
}
